#pragma once
// Fills the toolbar's signatures menu from the library: favourites, then the
// other stored signatures as cards (preview, name, pin and options), the
// library button and the two ink actions.
#include <QObject>
#include <QString>

class QWidget;
class QWidgetAction;
class SignatureSessionController;

class SignatureMenuController : public QObject {
  Q_OBJECT
 public:
  explicit SignatureMenuController(SignatureSessionController& session, QObject* parent = nullptr);

  void refresh_signatures_menu();
  void show_signature_library();
  QWidgetAction* _create_signature_widget(const QString& path, bool pinned = false);
  void _handle_signature_click(const QString& path);
  void _toggle_pin_signature(const QString& path);
  void _rename_signature(const QString& path);
  void _delete_signature(const QString& path);

 private:
  QString t(const QString& key) const;
  void refresh_later();

  SignatureSessionController& session_;
};
