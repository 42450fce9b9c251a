#pragma once
// One text reminder that came from the companion tasks app ("Remind Later"): it has no
// document, so wherever a deadline's document would open, this shows its facts and
// offers done, reschedule and delete. The panel controller carries out the actions.
#include <QDialog>
#include <optional>

#include "core/settings/theme_manager.h"
#include "core/ui/look_protocol.h"
#include "smart_workspace/domain/deadline.h"
#include "smart_workspace/domain/translator.h"
#include "smart_workspace/domain/workspace.h"

class QLabel;
class QPushButton;

class ReminderDetailDialog : public QDialog, public Themeable {
  Q_OBJECT

 public:
  ReminderDetailDialog(sw::Translator translator, const sw::Deadline& deadline,
                       const std::optional<sw::Workspace>& workspace = std::nullopt,
                       const std::optional<QString>& device_label = std::nullopt,
                       ThemeManager* theme_manager = nullptr, QWidget* parent = nullptr);

  void apply_theme(const ThemeColors& colors) override;

  // The shown title: the reminder prefix and blanks removed, unless nothing would be left.
  static QString display_title(const QString& title);
  QString case_label_text() const;

  QLabel* title_label = nullptr;
  QLabel* badge_label = nullptr;
  QWidget* card = nullptr;
  QLabel* hint_label = nullptr;
  QPushButton* done_button = nullptr;
  QPushButton* reschedule_button = nullptr;
  QPushButton* delete_button = nullptr;
  QPushButton* close_button = nullptr;
  // (key text, value text) of each row of the card, in order.
  QList<std::pair<QLabel*, QLabel*>> rows;

 signals:
  void complete_requested(const QString& deadline_id);
  void delete_requested(const QString& deadline_id);
  void reschedule_requested(const QString& deadline_id);

 private:
  QString t(const QString& key) const;
  void _add_row(const QString& key, const QString& value);

  sw::Translator translator_;
  sw::Deadline deadline_;
  std::optional<sw::Workspace> workspace_;
  ThemeManager* theme_manager_ = nullptr;
};
