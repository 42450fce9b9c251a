#pragma once
// The home page of a signed-in window with no document open: continue the last
// work, open a case, a folder or a PDF, the recent cases and the recent files.
// It only displays what it is given and raises signals.
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/ui/look_protocol.h"
#include "smart_workspace/application/work_context_store.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ThemeManager;

class MatterHomeWidget : public QWidget, public Retranslatable, public Themeable {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;
  static constexpr int MAX_RECENT_CASES = 8;
  static constexpr int MAX_RECENT_FILES = 5;

  explicit MatterHomeWidget(Translator translate, ThemeManager* theme_manager = nullptr,
                            QWidget* parent = nullptr);

  void set_continue_entry(const std::optional<sw::WorkContextEntry>& entry);
  void set_recent_cases(const QList<sw::WorkContextEntry>& entries);
  void set_recent_files(const QStringList& paths);
  const std::optional<sw::WorkContextEntry>& continue_entry() const { return continue_entry_; }
  // Row labels of recent files: the file name, with its folder when another row
  // has the same name (an original and its copy in a case folder). With `isolate`, each
  // name keeps its own order inside a right-to-left line.
  static QStringList recent_file_labels(const QStringList& paths, bool isolate = false);
  // The window's language and theme walks reach the page through these.
  void retranslate_ui() override { retranslate_ui(Translator()); }
  void retranslate_ui(Translator translate);
  void apply_theme(const ThemeColors& colors) override;

  QLabel* welcome_title = nullptr;
  QLabel* welcome_subtitle = nullptr;
  QFrame* continue_card = nullptr;
  QLabel* continue_eyebrow = nullptr;
  QLabel* continue_work_hint = nullptr;
  QPushButton* continue_work_button = nullptr;
  QPushButton* open_center_button = nullptr;
  QPushButton* open_folder_button = nullptr;
  QPushButton* open_pdf_button = nullptr;
  QLabel* work_recent_title = nullptr;
  QWidget* work_recent_widget = nullptr;
  QVBoxLayout* work_recent_container = nullptr;
  QLabel* recent_files_title = nullptr;
  QWidget* recent_files_buttons = nullptr;
  QVBoxLayout* recent_files_container = nullptr;
  // Kept for the window's references; never filled.
  QFrame* workspace_welcome_card = nullptr;
  QLabel* welcome_tip = nullptr;
  QWidget* home_recent_scroll = nullptr;

 signals:
  void open_case_requested();
  void continue_requested();
  void open_folder_requested();
  void open_pdf_requested();
  void entry_open_requested(const sw::WorkContextEntry& entry);
  void entry_remove_requested(const sw::WorkContextEntry& entry);
  void file_open_requested(const QString& path);
  void file_remove_requested(const QString& path);
  // A click on an entry whose file is gone (deleted, moved, or on a drive that is
  // not connected): the row is marked and the window says so, offering removal.
  void missing_file_requested(const QString& path);
  void missing_entry_requested(const sw::WorkContextEntry& entry);

 private:
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }
  // Whether names are isolated: in a right-to-left language or page.
  bool isolates_names() const;
  QWidget* recent_row(const QString& label, const QString& tooltip, std::function<void()> open,
                      std::function<void()> remove);
  static void clear_rows(QVBoxLayout* layout);
  void show_continue_entry();
  void mark_recent_file_missing(QPushButton* button, const QString& label, const QString& path);

  std::optional<sw::WorkContextEntry> continue_entry_;

  Translator translate_;
  ThemeManager* theme_manager_;
};
