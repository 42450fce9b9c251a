/*
 * Settles a camera request by calling one of two stored callbacks. request() stores the pair and
 * decides at once unless the status is Undetermined and ask_system is set; then the pair waits for
 * on_answer(). The refusal box is separate and shares no state with the gate.
 */
#include "utils/camera_permission.h"

#include <QCoreApplication>
#include <exception>

#include "platform/prompter.h"

CameraPermissionGate::CameraPermissionGate(QObject* parent) : QObject(parent) {}

void CameraPermissionGate::request(std::function<void()> on_granted, std::function<void()> on_denied) {
  // A request made while another is waiting replaces its callbacks, which are then never called.
  granted_ = std::move(on_granted);
  denied_ = std::move(on_denied);
  if (!QCoreApplication::instance()) return deny();
  if (!status) return grant();
  std::optional<CameraPermissionStatus> now;
  try {
    now = status();
  } catch (...) {
    now = std::nullopt;
  }
  if (!now || *now == CameraPermissionStatus::Granted) return grant();
  if (*now == CameraPermissionStatus::Denied) return deny();
  if (!ask_system) return grant();
  try {
    ask_system(this);
  } catch (...) {
    grant();
  }
}

void CameraPermissionGate::on_answer() {
  std::optional<CameraPermissionStatus> now;
  try {
    if (status) now = status();
  } catch (...) {
    now = std::nullopt;
  }
  // Stricter than request(): after asking, an absent, Undetermined or throwing status denies.
  if (now && *now == CameraPermissionStatus::Granted)
    grant();
  else
    deny();
}

void CameraPermissionGate::grant() {
  // Both members are emptied before the call, so a repeated answer finds nothing to run and a
  // callback may start a new request without losing its callbacks.
  auto fn = std::move(granted_);
  granted_ = nullptr;
  denied_ = nullptr;
  if (fn) fn();
}

void CameraPermissionGate::deny() {
  auto fn = std::move(denied_);
  granted_ = nullptr;
  denied_ = nullptr;
  if (fn) fn();
}

void show_camera_permission_denied_dialog(QObject* parent,
                                          const std::function<QString(const QString&)>& translate) {
  const auto tr = [&](const char* key) {
    return translate ? translate(QString::fromUtf8(key)) : QString::fromUtf8(key);
  };
  platform::MessageRequest box;
  box.parent = parent;
  box.icon = platform::MessageIcon::Warning;
  box.title = tr("Camera permission required");
  box.text = tr("Camera access was denied");
  box.informative_text = tr("Enable the camera for Tolvan Docs in system privacy settings, then try again.");
  box.buttons = 0;
  box.custom_buttons = {{tr("Open settings"), platform::ButtonRole::Accept},
                        {tr("Cancel"), platform::ButtonRole::Reject}};
  // Indexes into custom_buttons: 1 is Cancel, and 0 below is "Open settings", so reordering the
  // buttons means changing both.
  box.escape_custom = 1;
  const platform::MessageAnswer answer = platform::prompter().message(box);
  if (answer.custom == 0) open_system_camera_settings();
}

// Linux has no camera privacy pane to open.
void open_system_camera_settings() {}
