#pragma once
// What the case panel's list sections share: their list and empty label, the
// right-click menu of a row and acting on the selected row.
#include <QList>
#include <QString>
#include <functional>
#include <utility>

#include "core/ui/look_protocol.h"

class QLabel;
class QListWidget;
class QMenu;
class QPoint;
class QVBoxLayout;
class QWidget;

namespace section_rows {

// A row's action: its label key and what it does with the row's record id.
using RowAction = std::pair<QString, std::function<void(const QString& id)>>;

QListWidget* make_list(const QString& object_name, QWidget* parent);
QLabel* make_empty_label(QWidget* parent);
QVBoxLayout* page_layout(QWidget* page, int margins, int spacing);

// The list shows when it has rows, the empty label when it has none.
void show_rows_or_empty(QListWidget* list, QLabel* empty);

// The current row's record id to `act`; without a current row, `nothing_selected`.
void act_on_selected(QListWidget* list, const std::function<void(const QString& id)>& act,
                     const std::function<void()>& nothing_selected);

// The menu of the actions for a row (the row becomes current); null for a row that
// does not exist. Each action acts on the selected row. The caller shows and deletes it.
QMenu* build_row_menu(QWidget* parent, QListWidget* list, int row, const QList<RowAction>& actions,
                      const std::function<QString(const QString&)>& translate,
                      const std::function<void()>& nothing_selected);

// Shows the menu `build` gives for the row at a position of the list's viewport.
void show_row_menu(QListWidget* list, const QPoint& position, const std::function<QMenu*(int row)>& build);

void apply_list_palette(QListWidget* list, const ThemeColors& colors);

}  // namespace section_rows
