#pragma once
// The Dates section of the case panel with the Today's Work bell: the bound case's
// deadlines as cards, the add-deadline flow (its hidden inputs hold the due time the
// controller reads), the button and kept window of every case's deadlines, and the
// bell with its count, its alert flashing and the kept Today's Work window. It writes
// nothing itself: what the user asks leaves as its signals, which the controller's
// deadline handlers take.
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>
#include <tuple>

#include "core/settings/theme_manager.h"
#include "smart_workspace/application/todays_work.h"
#include "smart_workspace/domain/deadline.h"
#include "smart_workspace/domain/translator.h"
#include "smart_workspace/domain/workspace.h"

class AddDeadlineDialog;
class AllDeadlinesDialog;
class DeadlineCard;
class DeadlineDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimeEdit;
class QTimer;
class QToolButton;
class TodaysWorkDialog;

// What the bell asks of the window; without a host these steps are skipped.
class DeadlinesSectionHost {
 public:
  virtual ~DeadlinesSectionHost() = default;
  // Asks the window's sync scheduler for a sync now; false when there is no scheduler.
  virtual bool request_cloud_sync() = 0;
  // Opens the window's cloud sync settings.
  virtual void show_cloud_sync_settings() = 0;
  // Marks every reply-draft alert neither dismissed nor seen as seen, so the next sync
  // does not flash the bell again for the same drafts.
  virtual void mark_legal_reply_alerts_seen() = 0;
};

class DeadlinesSection : public QWidget {
  Q_OBJECT
  friend class WorkspacePanelProbe;

 public:
  // (case, deadline, the case's document path or none), as the case service lists them.
  using GlobalDeadlineEntry = std::tuple<sw::Workspace, sw::Deadline, std::optional<QString>>;

  static constexpr int DEADLINE_ALERT_FLASH_MS = 450;
  static constexpr int DEADLINE_ALERT_DURATION_MS = 8000;
  // Deadline cards built at once after a fill, and each time the list nears its end.
  static constexpr int DEADLINE_CARD_BATCH = 40;

  DeadlinesSection(sw::Translator translator, ThemeManager* theme_manager, const QString& language_code,
                   QWidget* parent = nullptr);
  ~DeadlinesSection() override;

  void set_host(DeadlinesSectionHost* host) { host_ = host; }
  // The bell, for the panel's header to hold.
  QToolButton* bell_button() const { return todays_work_btn; }

  // ---- the bound case ----
  // The case the cross-case windows mark as the current one; none without a case.
  void set_case_id(const std::optional<QString>& workspace_id) { workspace_id_ = workspace_id; }
  void fill(const QList<sw::Deadline>& deadlines);
  // No cards and no typed title; keep_typed: an add that was not saved keeps what the
  // user typed for the next showing of the add dialog.
  void clear(bool keep_typed = false);
  // The add asked for just now was not saved: the add dialog shows again what the user
  // typed (the taker of the request calls it while the request is being asked).
  void keep_typed() { keep_typed_ = true; }
  // The list at its first row again (a hidden list keeps its place through a refill).
  void scroll_to_top();
  // The due time the hidden inputs hold, in the local zone (a typed date is committed first).
  QDateTime get_deadline_due_datetime();
  void apply_default_deadline_values();
  void apply_calendar_locale(const QString& language_code);

  // ---- bell and cross-case windows ----
  void bind_todays_work(const QList<sw::TodaysWorkItem>& entries,
                        const std::optional<QString>& current_workspace_id);
  void bind_global_deadlines(const QList<GlobalDeadlineEntry>& entries,
                             const std::optional<QString>& current_workspace_id);
  // The kept Today's Work and all-deadlines windows close (the account they show left).
  void close_cross_case_windows();
  void start_deadline_alert(int duration_ms = DEADLINE_ALERT_DURATION_MS);
  void clear_deadline_alert();
  int todays_work_count() const { return todays_work_count_; }
  const QList<sw::TodaysWorkItem>& todays_work_entries() const { return todays_work_entries_; }
  const QList<GlobalDeadlineEntry>& global_deadline_entries() const { return global_deadline_entries_; }
  int open_global_deadline_count() const;
  bool deadline_alert_phase() const { return deadline_alert_phase_; }
  // The bell is flashing: its look is red or black.
  bool deadline_alert_running() const;

  // ---- look and language ----
  void retranslate();
  void apply_palette(const ThemeColors& colors);

  // ---- rules, also used by tests ----
  // "completed", "overdue", "today", "tomorrow" or "upcoming" by local calendar dates.
  static QString deadline_state_key(const sw::Deadline& deadline);
  static QString deadline_state_label_key(const QString& state_key);
  // Today 17:00, or now (whole minutes) + 30 minutes once 17:00 has passed.
  static QDateTime default_deadline_due();
  int built_deadline_card_count() const { return deadline_cards_built_; }

 signals:
  void add_deadline_requested(const QString& title);
  void toggle_deadline_requested(const QString& deadline_id);
  void delete_deadline_requested(const QString& deadline_id);
  // A deadline changed on two devices: the user chooses the side that stays.
  void resolve_deadline_conflict_requested(const QString& deadline_id);
  void open_deadline_document_requested(const QString& workspace_id, const QString& file_path);
  void open_reminder_detail_requested(const QString& deadline_id);
  void dismiss_todays_work_requested(const QString& dismiss_key, const QString& dismiss_signature);
  void cancel_todays_work_deadline_requested(const QString& deadline_id);
  void reschedule_todays_work_deadline_requested(const QString& deadline_id);
  void deadline_workflow_status_requested(const QString& deadline_id, const QString& status);
  // A line for the panel's status.
  void status_requested(const QString& message);

 private:
  // The bell's look again (count badge, red while urgent, white glyph while ringing).
  void _restyle_todays_work_button();
  QString t(const QString& key) const;
  void _build_bell();
  void _build_page();
  void _on_add_deadline_clicked();
  void _run_add_deadline_flow();
  void _commit_deadline_date_text();
  void _update_all_deadlines_button();
  void _open_all_deadlines();
  void _open_all_deadlines_unguarded();
  void _open_todays_work();
  void _open_todays_work_unguarded();
  void _on_todays_work_clicked();
  void _toggle_deadline_alert_phase();
  void _set_todays_work_count(int count);
  // Acts on the current row: emits with its record id or reports "Select an item first".
  void _act_on_selected(void (DeadlinesSection::*signal)(const QString&));
  // The right-click menu of a row (the row becomes current); null for no such row.
  QMenu* _build_row_menu(int row);
  // Cards for the rows before `count`, and for the rows in sight; each row's card is made once.
  void _build_deadline_cards_up_to(int count);
  void _build_deadline_cards_in_view();
  void _build_deadline_card(int row);
  // A built card takes its row's deadline: texts, state and flags.
  void _dress_deadline_card(DeadlineCard* card, int row);

  sw::Translator translator_;
  ThemeManager* theme_manager_ = nullptr;
  QString language_code_;
  DeadlinesSectionHost* host_ = nullptr;
  std::optional<QString> workspace_id_;

  QToolButton* todays_work_btn = nullptr;
  QPushButton* all_deadlines_btn = nullptr;
  QListWidget* deadlines_list = nullptr;
  QLabel* deadlines_empty = nullptr;
  QPushButton* add_deadline_btn = nullptr;
  QWidget* hidden_deadline_inputs = nullptr;
  QLineEdit* deadline_title_input = nullptr;
  DeadlineDateEdit* deadline_date_input = nullptr;
  QTimeEdit* deadline_time_input = nullptr;
  QTimer* deadline_alert_timer = nullptr;
  QTimer* deadline_alert_stop_timer = nullptr;

  // Kept windows: created on first use, recreated when destroyed.
  QPointer<AddDeadlineDialog> _add_deadline_dialog;
  QPointer<AllDeadlinesDialog> _all_deadlines_dialog;
  QPointer<TodaysWorkDialog> _todays_work_dialog;

  QList<sw::Deadline> shown_deadlines_;
  int deadline_cards_built_ = 0;
  QSize deadline_card_hint_;
  QList<sw::TodaysWorkItem> todays_work_entries_;
  int todays_work_count_ = 0;
  QList<GlobalDeadlineEntry> global_deadline_entries_;
  bool deadline_alert_phase_ = false;
  // Set while an add is asked for when it was not saved.
  bool keep_typed_ = false;
  // The next showing of the add dialog keeps what it holds (an add that was not saved).
  bool show_unsaved_add_ = false;
};
