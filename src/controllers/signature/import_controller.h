#pragma once
// Gets a new signature image (camera, drawing or file), has the library
// clean and store it, and hands the result to the placement.
#include <QObject>
#include <QPixmap>
#include <QString>
#include <functional>
#include <optional>

class SignatureWindow;
class SignaturePlacementController;

struct ObtainedSignature {
  QString path;
  QString display_name;
  bool from_picker = false;
  // A file written by a capture dialog into the private temporary folder; it
  // is removed once the library holds its copy.
  bool temporary = false;
};

class SignatureImportController : public QObject {
  Q_OBJECT
 public:
  SignatureImportController(SignatureWindow& window, SignaturePlacementController& placement,
                            QObject* parent = nullptr);

  void select_image();
  // The stored path of the new signature, or empty when cancelled; throws
  // RuntimeError when the image could not be processed or stored.
  QString select_image_for_library();
  void add_signature_from_file(const QString& path);

  // Seams for the dialogs (tests replace them).
  std::function<QString()> choose_source;
  std::function<std::optional<ObtainedSignature>()> capture_from_camera;
  std::function<std::optional<ObtainedSignature>()> capture_from_drawing;
  // Rebuilds the signatures menu after an import.
  std::function<void()> on_library_changed;

 private:
  // "camera", "draw", "file", or empty when the chooser was closed.
  QString _choose_signature_source();
  std::optional<ObtainedSignature> _obtain_signature_path(const QString& source);
  QString _pick_signature_file();
  std::optional<ObtainedSignature> _capture_from_camera();
  std::optional<ObtainedSignature> _capture_from_drawing();
  bool _apply_signature_pixmap(const QPixmap& pixmap, const QString& message);
  QString t(const QString& key) const;
  // Processes and stores; the pixmap, or null with the reason in *error.
  QPixmap store(const ObtainedSignature& obtained, QString* error);

  SignatureWindow& w_;
  SignaturePlacementController& placement_;
};
