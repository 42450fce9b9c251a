#pragma once
// The update chip: a blue pill in the status bar, hidden until a version policy
// reports a newer version (or a grace period). A click opens the download page,
// or asks for Check for Updates when the policy named none.
#include <QJsonValue>
#include <QPushButton>
#include <QString>
#include <optional>

#include "core/ui/look_protocol.h"

class UpdateAvailableButton : public QPushButton, public Retranslatable {
  Q_OBJECT

 public:
  explicit UpdateAvailableButton(QWidget* parent = nullptr);

  // Shows or hides the chip for a policy record (VersionService).
  void apply_policy(const QJsonValue& policy);
  // Sets label and tooltip again; acts only while the chip is visible.
  void retranslate_ui() override;

  // The first run of digits of a message that mentions "day", else nothing.
  static std::optional<int> days_in_message(const QJsonValue& message);

  QString latest_version;

 signals:
  // A click without a download address: the window runs Check for Updates.
  void check_for_updates_requested();

 private:
  QString _download_url;
  bool _in_grace = false;
  std::optional<int> _days_left;
  void on_clicked();
  // Visible by intent (the window itself may not be shown).
  bool shown_ = false;
};

// The window's update operations, for any window that holds a chip.
// Asks the policy (as signed in when a session loads) without waiting and feeds
// the chip when the answer comes; a development run hides it at once; a failure
// leaves it as it was.
void refresh_update_available_banner(UpdateAvailableButton* chip);
// Help > Check for Updates: asks the policy (also in a development run), reports
// the state, offers the download and refreshes the chip after an offer.
void show_check_for_updates(QWidget* parent, UpdateAvailableButton* chip);
