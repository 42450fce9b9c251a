/*
 * Shared building blocks for panel pages that show a list of rows, or a label when there are none.
 * Each row carries its id in Qt::UserRole, and both the direct action and the menu entries work
 * from the list's current row. A right click passes through show_row_menu to the caller's builder,
 * which can use build_row_menu to select the row and fill the menu.
 */
#include "smart_workspace/presentation/views/panel/section_rows.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPalette>
#include <QVBoxLayout>

#include "core/ui/style_builder.h"
#include "platform/guarded.h"

namespace section_rows {

QListWidget* make_list(const QString& object_name, QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setObjectName(object_name);
  list->setSpacing(0);
  // Qt measures one row and reuses its size, so the rows must be equally high.
  list->setUniformItemSizes(true);
  // The list only emits customContextMenuRequested; its owner must connect that to open a menu.
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  return list;
}

QLabel* make_empty_label(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("wsEmpty"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QVBoxLayout* page_layout(QWidget* page, int margins, int spacing) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(margins, margins, margins, margins);
  layout->setSpacing(spacing);
  return layout;
}

// Call again after rows are added or removed, since nothing here watches the list.
void show_rows_or_empty(QListWidget* list, QLabel* empty) {
  if (!list || !empty) return;
  const bool has_rows = list->count() > 0;
  list->setVisible(has_rows);
  empty->setVisible(!has_rows);
}

void act_on_selected(QListWidget* list, const std::function<void(const QString& id)>& act,
                     const std::function<void()>& nothing_selected) {
  QListWidgetItem* item = list ? list->currentItem() : nullptr;
  if (!item) {
    if (nothing_selected) nothing_selected();
    return;
  }
  const QString id = item->data(Qt::UserRole).toString();
  // A row without an id triggers neither callback.
  if (id.isEmpty()) return;
  act(id);
}

QMenu* build_row_menu(QWidget* parent, QListWidget* list, int row, const QList<RowAction>& actions,
                      const std::function<QString(const QString&)>& translate,
                      const std::function<void()>& nothing_selected) {
  if (!list || row < 0 || row >= list->count()) return nullptr;
  // The entries act on the current row when triggered, so the clicked row must become current
  // first.
  list->setCurrentRow(row);
  auto* menu = new QMenu(parent);
  for (const auto& [key, act] : actions) {
    QAction* action = menu->addAction(translate(key));
    QObject::connect(action, &QAction::triggered, parent, [list, act = act, nothing_selected] {
      platform::guarded("PANEL", [&] { act_on_selected(list, act, nothing_selected); });
    });
  }
  return menu;
}

void show_row_menu(QListWidget* list, const QPoint& position, const std::function<QMenu*(int row)>& build) {
  QListWidgetItem* item = list->itemAt(position);
  if (!item) return;  // beside the rows: no menu
  QMenu* menu = build(list->row(item));
  if (!menu) return;
  // exec blocks until the menu closes, so a chosen action runs before the menu is released.
  menu->exec(list->viewport()->mapToGlobal(position));
  menu->deleteLater();
}

void apply_list_palette(QListWidget* list, const ThemeColors& colors) {
  if (!list) return;
  // Starting from the list's own palette keeps the roles not set below.
  QPalette palette = list->palette();
  palette.setColor(QPalette::Text, QColor(style::color(colors, QStringLiteral("text_primary"))));
  palette.setColor(QPalette::Base, QColor(style::color(colors, QStringLiteral("background"))));
  palette.setColor(QPalette::Window, QColor(style::color(colors, QStringLiteral("background"))));
  palette.setColor(QPalette::Highlight, QColor(style::color(colors, QStringLiteral("primary"))));
  palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
  list->setPalette(palette);
}

}  // namespace section_rows
