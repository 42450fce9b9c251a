#pragma once
// The daily assistant: the few items across all cases that need attention today,
// grouped as urgent, today and soon, with one action bar for the selected item. The
// case service chooses the items; this window shows them and turns actions into signals.
#include <QDialog>
#include <QFrame>
#include <QList>
#include <QPoint>
#include <optional>

#include "core/settings/theme_manager.h"
#include "core/ui/look_protocol.h"
#include "smart_workspace/application/todays_work.h"
#include "smart_workspace/domain/translator.h"

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One item of the list; knows the index of its entry.
class TodaysWorkRow : public QFrame {
  Q_OBJECT

 public:
  TodaysWorkRow(int index, QWidget* parent = nullptr);

  int index() const { return index_; }
  QLabel* source_badge = nullptr;
  QLabel* kind_badge = nullptr;
  QLabel* when_label = nullptr;
  QLabel* title_label = nullptr;
  QLabel* case_label = nullptr;
  QLabel* reason_label = nullptr;

 signals:
  void clicked(int index);
  void double_clicked(int index);
  void context_menu_requested(int index, const QPoint& global_position);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int index_;
};

class TodaysWorkDialog : public QDialog, public Themeable {
  Q_OBJECT

 public:
  TodaysWorkDialog(sw::Translator translator, ThemeManager* theme_manager = nullptr,
                   QWidget* parent = nullptr);

  void set_entries(const QList<sw::TodaysWorkItem>& entries,
                   const std::optional<QString>& current_workspace_id);
  void retranslate_ui();
  void apply_theme(const ThemeColors& colors) override;

  const QList<sw::TodaysWorkItem>& entries() const { return entries_; }
  std::optional<int> selected_index() const { return selected_; }

  // ---- texts of a row, also used by tests ----
  QString kind_text(const sw::TodaysWorkItem& item) const;
  QString case_text(const sw::TodaysWorkItem& item) const;
  QString reason_text(const sw::TodaysWorkItem& item) const;
  static bool is_deadline_item(const sw::TodaysWorkItem& item);
  static bool is_text_reminder(const sw::TodaysWorkItem& item);

  // ---- widgets ----
  QLabel* summary_label = nullptr;
  QLabel* hint_label = nullptr;
  QScrollArea* scroll_area = nullptr;
  QLabel* empty_label = nullptr;
  QComboBox* status_combo = nullptr;
  QPushButton* reschedule_button = nullptr;
  QPushButton* cancel_button = nullptr;
  QPushButton* open_button = nullptr;
  QPushButton* close_button = nullptr;
  QList<TodaysWorkRow*> rows;
  QList<QLabel*> section_headers;

  void rebuild();
  void select(int index);
  void open_selected();
  void reschedule_selected();
  void on_status_activated(int index);
  // The row menu for an entry (selects it first); the caller shows and deletes it.
  QMenu* build_row_menu(int index);

 signals:
  void open_requested(const QString& workspace_id, const QString& file_path);
  void reminder_detail_requested(const QString& deadline_id);
  void cloud_sync_requested();
  void dismiss_requested(const QString& dismiss_key, const QString& dismiss_signature);
  void cancel_deadline_requested(const QString& deadline_id);
  void reschedule_deadline_requested(const QString& deadline_id);
  void deadline_status_changed(const QString& deadline_id, const QString& status);
  void resolve_conflict_requested(const QString& deadline_id);

 private:
  void _cancel_selected();
  QString t(const QString& key) const;
  void _update_actions();
  void _fill_row(TodaysWorkRow* row, const sw::TodaysWorkItem& item, bool urgent);
  const sw::TodaysWorkItem* _selected_item() const;

  sw::Translator translator_;
  ThemeManager* theme_manager_ = nullptr;
  QList<sw::TodaysWorkItem> entries_;
  std::optional<QString> current_workspace_id_;
  std::optional<int> selected_;
  QWidget* list_host_ = nullptr;
  QVBoxLayout* list_layout_ = nullptr;
};
