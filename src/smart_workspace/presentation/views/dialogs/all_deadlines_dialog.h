#pragma once
// Every deadline of the account, open and completed, across all cases: a searchable,
// filterable, sortable list of cards with one action bar for the selected deadline.
// The panel feeds it and carries out its signals. Refreshes that keep the same rows
// update the cards in place; any other refresh rebuilds the list 100 ms later, so a
// refresh caused by a choice in a pop-up list never destroys widgets while it closes.
// Cards are built as the list scrolls, a batch at a time: thousands of card widgets
// would cost seconds on every key typed into the search.
#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <optional>
#include <tuple>

#include "core/settings/theme_manager.h"
#include "core/ui/look_protocol.h"
#include "smart_workspace/domain/deadline.h"
#include "smart_workspace/domain/translator.h"
#include "smart_workspace/domain/workspace.h"

class DeadlineCard;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// (case, deadline, the case's document path or none), as the case service lists them.
using DeadlineEntry = std::tuple<sw::Workspace, sw::Deadline, std::optional<QString>>;

class AllDeadlinesDialog : public QDialog, public Themeable {
  Q_OBJECT

 public:
  static constexpr int REBUILD_DELAY_MS = 100;
  // Cards built at once after a rebuild, and each time the list nears its end.
  static constexpr int CARD_BATCH = 40;

  AllDeadlinesDialog(sw::Translator translator, ThemeManager* theme_manager = nullptr,
                     QWidget* parent = nullptr);

  void set_entries(const QList<DeadlineEntry>& entries, const std::optional<QString>& current_workspace_id);
  void sync_entries(const QList<DeadlineEntry>& entries, const std::optional<QString>& current_workspace_id);
  void schedule_rebuild();
  void retranslate_ui();
  void apply_theme(const ThemeColors& colors) override;

  // ---- rules, also used by tests ----
  // "completed", "overdue", "today", "tomorrow" or "upcoming" by local calendar dates.
  static QString state_key(const sw::Deadline& deadline, const QDate& local_date, const QDate& today);
  // Whether a filter value keeps the deadline (unknown values act as "all_open").
  static bool filter_keeps(const QString& filter, const sw::Deadline& deadline, const QDate& local_date,
                           const QDate& today);
  // The status chooser's value for a deadline of a case.
  static QString workflow_status(const sw::Workspace& workspace, const sw::Deadline& deadline);

  bool rebuild_pending() const { return rebuild_pending_; }
  const QList<DeadlineEntry>& shown_rows() const { return shown_rows_; }
  std::optional<int> selected_index() const { return selected_index_; }
  std::optional<QString> selected_deadline_id() const;

  // ---- widgets ----
  QLabel* intro_label = nullptr;
  QLabel* summary_label = nullptr;
  QLineEdit* search_edit = nullptr;
  QComboBox* filter_combo = nullptr;
  QComboBox* sort_combo = nullptr;
  QScrollArea* scroll_area = nullptr;
  QLabel* empty_label = nullptr;
  QComboBox* status_combo = nullptr;
  QPushButton* reschedule_button = nullptr;
  QPushButton* resolve_button = nullptr;  // shown for a deadline changed on two devices
  QPushButton* open_button = nullptr;
  QPushButton* close_button = nullptr;
  QTimer* rebuild_timer = nullptr;
  // Cards of the first shown rows, in row order; a row beyond them has none yet.
  QList<DeadlineCard*> cards;

  void rebuild();
  void on_rebuild_timer();
  void select_row(int index);
  void open_selected();
  void reschedule_selected();
  void on_status_activated(int index);

 signals:
  void open_requested(const QString& workspace_id, const QString& file_path);
  void reminder_detail_requested(const QString& deadline_id);
  void deadline_status_changed(const QString& deadline_id, const QString& status);
  void reschedule_deadline_requested(const QString& deadline_id);
  void resolve_conflict_requested(const QString& deadline_id);

 private:
  // Builds cards until `count` rows have one (or every shown row has).
  void _build_cards_up_to(int count);
  void _on_list_scrolled(int value);
  QString t(const QString& key) const;
  void _store_entries(const QList<DeadlineEntry>& entries,
                      const std::optional<QString>& current_workspace_id);
  QList<int> _compute_rows() const;
  void _update_summary();
  void _update_actions();
  void _sync_status_combo();
  QString _case_text(const sw::Workspace& workspace) const;
  QString _state_text(const QString& key) const;
  void _apply_entry_to_card(DeadlineCard* card, int entry) const;
  DeadlineCard* _make_card(int entry);
  void _fill_choosers();

  sw::Translator translator_;
  ThemeManager* theme_manager_ = nullptr;
  QList<DeadlineEntry> entries_;
  // Per entry, computed once when entries arrive: local due date and search text.
  QList<QDate> local_dates_;
  QList<QString> haystacks_;
  std::optional<QString> current_workspace_id_;
  QList<int> shown_entries_;  // indices into entries_, one per card
  QList<DeadlineEntry> shown_rows_;
  std::optional<int> selected_index_;
  bool rebuild_pending_ = false;
  QWidget* list_host_ = nullptr;
  QVBoxLayout* list_layout_ = nullptr;
};
