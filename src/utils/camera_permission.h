#pragma once
// Camera consent. Qt 6.4 offers no camera permission type, so a request is
// granted without asking the system; the status hooks let a later Qt (or a
// test) supply the real answer. Each request ends in at most one callback.
#include <QObject>
#include <functional>
#include <optional>

enum class CameraPermissionStatus { Undetermined, Granted, Denied };

class CameraPermissionGate : public QObject {
  Q_OBJECT
 public:
  explicit CameraPermissionGate(QObject* parent = nullptr);

  void request(std::function<void()> on_granted, std::function<void()> on_denied = {});

  // Seams: the system's status (absent: no permission type, so granted), and
  // the asynchronous request that later calls on_answer. A throwing request grants.
  std::function<std::optional<CameraPermissionStatus>()> status;
  std::function<void(CameraPermissionGate*)> ask_system;

  void on_answer();

 private:
  void grant();
  void deny();
  std::function<void()> granted_;
  std::function<void()> denied_;
};

// The refusal box; "Open settings" opens the system settings (nothing on Linux).
void show_camera_permission_denied_dialog(QObject* parent,
                                          const std::function<QString(const QString&)>& translate);
void open_system_camera_settings();
