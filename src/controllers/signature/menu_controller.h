#pragma once
// Fills the toolbar's signatures menu from the library: favourites, then the
// other stored signatures as cards (preview, name, pin and options), the
// library button and the two ink actions.
#include <QObject>
#include <QString>
#include <memory>

class QWidget;
class QWidgetAction;
class SignatureController;
class SignatureLibraryDialog;
class SignatureSessionController;

// The library dialog over the stored signatures (none when library is null); a chosen
// signature is placed through the session, and the session's menu follows changes.
std::unique_ptr<SignatureLibraryDialog> make_signature_library_dialog(SignatureSessionController& session,
                                                                      SignatureController* library,
                                                                      QWidget* parent);

class SignatureMenuController : public QObject {
  Q_OBJECT
 public:
  explicit SignatureMenuController(SignatureSessionController& session, QObject* parent = nullptr);

  void refresh_signatures_menu();
  void show_signature_library();

 private:
  QWidgetAction* _create_signature_widget(const QString& path, bool pinned = false);
  void _handle_signature_click(const QString& path);
  void _toggle_pin_signature(const QString& path);
  void _rename_signature(const QString& path);
  void _delete_signature(const QString& path);
  QString t(const QString& key) const;
  void refresh_later();

  SignatureSessionController& session_;
};
