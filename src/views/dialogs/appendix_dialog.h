#pragma once
// The appendix dialog: one card per appendix with its name and its files
// (dropped, picked, or chosen from the active case's files), the expected
// page total of the finished document, a preview of the numbering and the
// contents title. It returns the items and settings the bundle builder reads.
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>

#include "models/appendix/appendix_items.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

using AppendixTranslator = std::function<QString(const QString&)>;

namespace appendix_dialog {

struct DesignTokens {
  static constexpr const char* PRIMARY = "#3B82F6";
  static constexpr const char* PRIMARY_HOVER = "#2563EB";
  static constexpr const char* PRIMARY_LIGHT = "#EFF6FF";
  static constexpr const char* BG_LIGHT = "#FFFFFF";
  static constexpr const char* SURFACE_LIGHT = "#FFFFFF";
  static constexpr const char* TEXT_PRIMARY_LIGHT = "#1F2937";
  static constexpr const char* TEXT_SECONDARY_LIGHT = "#6B7280";
  static constexpr const char* BORDER_LIGHT = "#E5E7EB";
  static constexpr const char* SUCCESS = "#10B981";
  static constexpr const char* DANGER = "#EF4444";
  static constexpr const char* DANGER_HOVER = "#DC2626";
  static constexpr const char* WARNING = "#F59E0B";
  static constexpr const char* FONT_FAMILY =
      "-apple-system, BlinkMacSystemFont, 'Helvetica Neue', Arial, sans-serif";
  static constexpr int RADIUS_LG = 12;
  static constexpr int RADIUS_MD = 8;
  static constexpr int RADIUS_SM = 6;

  // One palette: the dialog always shows the light values.
  static QMap<QString, QString> get_colors(bool is_dark = false);
};

// ".pdf", ".png", ".jpg", ".jpeg", ".gif", ".bmp", ".heic", ".heif", ".webp", ".tif", ".tiff".
const QStringList& accepted_extensions();
bool is_accepted_file(const QString& path);
// "📄", "🖼️", "📝" or "📎" by the case index's kind of file.
QString _mime_icon(const QString& kind);

// The pages a file adds: a PDF's page count (1 when it cannot be opened), 1
// for anything else. Counts are kept by path, size and modification time, so
// a file is opened again only when it changed.
int file_page_count(const QString& path);
// Test hook: how many times a PDF was opened to count its pages.
int file_page_count_opens();

// The absolute path with links resolved, else its clean form.
QString _normalize_appendix_path(const QString& path);
bool _appendix_paths_equal(const QString& a, const QString& b);

class ModernButton : public QPushButton {
  Q_OBJECT
 public:
  ModernButton(const QString& text, QWidget* parent = nullptr, const QString& style_type = "primary");
};

class FileRowWidget : public QFrame {
  Q_OBJECT
 public:
  // Length of the fade before a removed row goes (0: at once).
  static int fade_ms;

  FileRowWidget(const QString& file_path, int page_count = 1, QWidget* parent = nullptr,
                const AppendixTranslator& t = {});
  QString file_path;
  int page_count = 1;
  QPushButton* delete_button = nullptr;
  void remove_row();

 signals:
  void removed(const QString& path);

 private:
  void finish_removal();
  bool removing_ = false;
};

class DropZoneWidget : public QFrame {
  Q_OBJECT
 public:
  DropZoneWidget(const AppendixTranslator& t, QWidget* parent = nullptr, bool compact = false);
  // The folder the click's file picker starts in.
  QString start_folder;
  bool highlighted() const { return highlighted_; }
  // The accepted paths of a list, in order.
  static QStringList accepted(const QStringList& paths);
  // What the drag and drop events do (reachable without a real drag).
  void take_drag_enter(QDragEnterEvent* event);
  void take_drop(QDropEvent* event);

 signals:
  void files_dropped(const QStringList& paths);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override { take_drag_enter(event); }
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override { take_drop(event); }

 private:
  void set_highlighted(bool on);
  AppendixTranslator t_;
  bool highlighted_ = false;
};

// The active case's files, limited to what the bundle can place (PDFs and images).
class CaseAttachmentPickerDialog : public QDialog {
  Q_OBJECT
 public:
  CaseAttachmentPickerDialog(const QString& case_id, const CaseFileProvider& provider,
                             const AppendixTranslator& t, bool is_dark = false, QWidget* parent = nullptr);
  QStringList selected_paths;
  QListWidget* list = nullptr;
  QLabel* empty_label = nullptr;
  void add_selected();

 private:
  AppendixTranslator t_;
};

class DeleteAppendixDialog : public QDialog {
  Q_OBJECT
 public:
  DeleteAppendixDialog(int index, const AppendixTranslator& t, bool is_dark = false,
                       QWidget* parent = nullptr);
  bool result = false;
  QPushButton* delete_button = nullptr;
};

}  // namespace appendix_dialog

class AppendixDialog;

class AppendixItemWidget : public QFrame {
  Q_OBJECT
 public:
  AppendixItemWidget(int index, const AppendixItem* item_data, AppendixDialog* dialog,
                     QWidget* parent = nullptr);

  int item_index = 0;
  AppendixItem item_data;
  QStringList files;
  QList<QPointer<appendix_dialog::FileRowWidget>> file_rows;
  QLabel* badge = nullptr;
  QPlainTextEdit* name_edit = nullptr;
  QPushButton* delete_button = nullptr;
  QWidget* empty_actions = nullptr;
  QWidget* more_actions = nullptr;
  QWidget* files_list = nullptr;
  QPushButton* case_button_empty = nullptr;
  QPushButton* case_button_more = nullptr;
  QLabel* counter = nullptr;
  QLabel* summary = nullptr;

  void set_index(int index);
  // Adds files as dropped files are added (duplicates of held files are skipped).
  void add_files(const QStringList& paths);
  void add_file(const QString& path, std::optional<int> page_count = std::nullopt);
  void remove_file(const QString& path);
  QList<AppendixFileEntry> file_entries() const;
  QString automatic_name() const;
  AppendixItem get_data() const;
  void request_delete();
  void add_files_from_case();
  void refresh_case_buttons();

 signals:
  void file_changed(const AppendixItem& record);
  void remove_requested(int index);

 private:
  void update_summary();
  void show_file_count();
  void report();
  AppendixDialog* dialog_ = nullptr;
};

struct AppendixDialogOptions {
  int document_pages = 0;          // pages of the open document (0 without one)
  double first_page_height = 842;  // decides how many entries a contents page holds
  QString case_id;                 // the active case, empty without one
  CaseFileProvider case_files;     // empty without a case index
  QString default_folder;          // where the file pickers start
  AppendixTranslator translate;    // the shared translation table
};

class AppendixDialog : public QDialog {
  Q_OBJECT
 public:
  AppendixDialog(QWidget* parent, const QList<AppendixItem>& existing_items, AppendixDialogOptions options);

  QString case_id;
  CaseFileProvider case_index_provider;
  QList<AppendixItem> existing_items;
  QList<AppendixItemWidget*> appendix_widgets;
  bool is_dark_mode = false;
  QLineEdit* contents_title_edit = nullptr;
  QSpinBox* title_size_spin = nullptr;
  QSpinBox* content_size_spin = nullptr;
  QLabel* summary_label = nullptr;
  QPushButton* preview_button = nullptr;
  QPushButton* save_button = nullptr;
  QPushButton* cancel_button = nullptr;

  QString t(const QString& key) const;
  const AppendixDialogOptions& options() const { return options_; }
  bool has_case() const { return !case_id.isEmpty() && bool(case_index_provider); }

  QList<AppendixItem> get_items() const;
  AppendixSettings get_settings() const;
  // N + the contents pages + per appendix with files its cover and its pages.
  int total_pages() const;
  int contents_pages() const;
  QString preview_text() const;

  AppendixItemWidget* add_appendix();
  void remove_appendix(int index);
  void show_preview();
  void update_summary();

 private:
  AppendixItemWidget* make_card(const AppendixItem* record);
  AppendixDialogOptions options_;
  QVBoxLayout* cards_layout_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};
