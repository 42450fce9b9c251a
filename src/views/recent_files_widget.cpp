/*
 * Shows a titled list of file names and emits file_selected with the full path when a row is
 * activated. The list items themselves hold the paths, so files() reads them back from there and
 * no second copy has to be kept in step.
 */
#include "views/recent_files_widget.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "core/settings/theme_manager.h"

RecentFilesWidget::RecentFilesWidget(const QStringList& recent_files, QWidget* parent,
                                     ThemeManager* theme_manager)
    : QWidget(parent), theme_manager_(theme_manager) {
  setObjectName(QStringLiteral("recentFilesWidget"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  title_label = new QLabel(this);
  layout->addWidget(title_label);
  list = new QListWidget(this);
  layout->addWidget(list);
  connect(list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (item) emit file_selected(item->data(Qt::UserRole).toString());
  });
  set_files(recent_files);
  set_translator(nullptr);
}

void RecentFilesWidget::set_files(const QStringList& recent_files) {
  list->clear();
  for (const QString& path : recent_files) {
    if (path.isEmpty()) continue;
    auto* item = new QListWidgetItem(QFileInfo(path).fileName(), list);
    // The row shows the bare file name, so the full path travels in UserRole and the tooltip tells
    // apart files of the same name.
    item->setData(Qt::UserRole, path);
    item->setToolTip(path);
  }
}

QStringList RecentFilesWidget::files() const {
  QStringList paths;
  for (int i = 0; i < list->count(); ++i) paths << list->item(i)->data(Qt::UserRole).toString();
  return paths;
}

void RecentFilesWidget::set_translator(Translator translate) {
  // An empty translator keeps the earlier one; with none set yet, the title is the key itself.
  if (translate) translate_ = std::move(translate);
  title_label->setText(t(QStringLiteral("Home recent files")));
}
