#pragma once
// The Log section of the case panel: one line of each of the case's activities, newest
// as the service lists them, each with its local time and its summary in the panel's
// language. It only shows; no row has a menu.
#include <QList>
#include <QString>
#include <QWidget>

#include "core/settings/theme_manager.h"
#include "smart_workspace/domain/activity.h"
#include "smart_workspace/domain/translator.h"

class QLabel;
class QListWidget;

class LogSection : public QWidget {
  Q_OBJECT
  friend class WorkspacePanelProbe;

 public:
  explicit LogSection(sw::Translator translator, QWidget* parent = nullptr);

  void fill(const QList<sw::Activity>& activities);
  void clear();
  // The list at its first row again (a hidden list keeps its place through a refill).
  void scroll_to_top();
  // A stored summary in the panel's language: the kinds with a fixed text are shown
  // by it, the others keep their stored detail after a translated lead.
  QString activity_summary(const sw::Activity& activity) const;
  // "yyyy-MM-dd HH:mm — summary" in local time.
  QString activity_row_text(const sw::Activity& activity) const;
  void retranslate();
  void apply_palette(const ThemeColors& colors);

 private:
  QString t(const QString& key) const;

  sw::Translator translator_;
  QListWidget* list_ = nullptr;
  QLabel* empty_ = nullptr;
};
