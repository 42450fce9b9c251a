#pragma once
// The modal dialog that asks for a new deadline of the case in the panel: a title and a
// due moment, reached from a document's date plus a legal period or as a specific date,
// with a live line showing the due moment that "Add" will give. It only collects and
// checks input; the panel reads title_text() and due_datetime() after acceptance.
#include <QDateTime>
#include <QDialog>
#include <optional>

#include "core/settings/theme_manager.h"
#include "core/ui/look_protocol.h"
#include "smart_workspace/domain/translator.h"

class QComboBox;
class DeadlineDateEdit;
class DeadlineTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

class AddDeadlineDialog : public QDialog, public Themeable {
  Q_OBJECT

 public:
  static constexpr int DEFAULT_DURATION_DAYS = 21;
  static constexpr int MAX_DURATION_DAYS = 3650;

  AddDeadlineDialog(sw::Translator translator, const QString& language_code = QStringLiteral("he"),
                    ThemeManager* theme_manager = nullptr, QWidget* parent = nullptr);

  // An empty title; both dates and the time: today 17:00, or now + 30 minutes once
  // 17:00 has passed.
  void apply_defaults();
  void apply_calendar_locale(const QString& language_code);
  QString title_text() const;
  // Commits the typed date of the visible mode and the typed time, then gives the
  // preview value; none when no due moment can be formed.
  std::optional<QDateTime> due_datetime();
  void retranslate_ui();
  void apply_theme(const ThemeColors& colors) override;

  QString current_mode() const;
  // Years of the selected preset; 0 for custom days.
  int selected_preset_years() const;

  // Typed-text commits (end of editing and acceptance): true when the field holds a
  // valid value afterwards; a failed date commit restores the field's date as text,
  // a failed time commit keeps the typed text, marked, and gives no due moment.
  // A day the month lacks, refused when editing ended, fails every commit until the
  // field changes; the commit of "Add" (consume) reports it once.
  bool commit_date_text(DeadlineDateEdit* edit, bool consume = false);
  bool commit_time_text();

 private:
  // The due moment the fields show, read without changing them.
  std::optional<QDateTime> _preview_value() const;
  void _refresh_preview();
  void _show_duration_suffix();
  void _on_preset_changed();
  void _on_accept_clicked();
  // Tests read the dialog's widgets through it.
  friend class AddDeadlineDialogProbe;

  // What current_mode() gives.
  static inline const QString MODE_FROM_DOCUMENT = QStringLiteral("from_document");
  static inline const QString MODE_DIRECT = QStringLiteral("direct");

  QLabel* intro_label = nullptr;
  QLineEdit* title_edit = nullptr;
  QLabel* mode_label = nullptr;
  QComboBox* mode_combo = nullptr;
  QStackedWidget* mode_stack = nullptr;
  QLabel* base_date_label = nullptr;
  DeadlineDateEdit* base_date_edit = nullptr;
  QLabel* duration_label = nullptr;
  QComboBox* duration_combo = nullptr;
  QSpinBox* duration_days_spin = nullptr;
  QLabel* calculation_mode_label = nullptr;
  QComboBox* calculation_mode_combo = nullptr;
  QLabel* direct_date_label = nullptr;
  DeadlineDateEdit* direct_date_edit = nullptr;
  QLabel* time_label = nullptr;
  DeadlineTimeEdit* time_edit = nullptr;
  QLabel* preview_label = nullptr;
  QPushButton* add_button = nullptr;
  QPushButton* cancel_button = nullptr;

  QString t(const QString& key) const;
  void _fill_presets();
  void _fill_calculation_modes();
  void _on_date_changed(DeadlineDateEdit* edit);

  sw::Translator translator_;
  QString language_code_;
  ThemeManager* theme_manager_ = nullptr;
  bool refreshing_preview_ = false;
};
