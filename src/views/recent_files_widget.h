#pragma once
// The older list of recently opened files. The window keeps it hidden (the home
// page shows the recent files now) but still feeds it and listens to it.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class ThemeManager;

class RecentFilesWidget : public QWidget {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;

  explicit RecentFilesWidget(const QStringList& recent_files, QWidget* parent = nullptr,
                             ThemeManager* theme_manager = nullptr);

  // Empty paths are left out; the order is kept.
  void set_files(const QStringList& recent_files);
  QStringList files() const;
  void set_translator(Translator translate);

  QLabel* title_label = nullptr;
  QListWidget* list = nullptr;

 signals:
  void file_selected(const QString& path);

 private:
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }

  Translator translate_;
  ThemeManager* theme_manager_;
};
