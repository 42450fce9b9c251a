/*
 * Fills the signatures menu from the library's pinned and regular lists and turns clicks on its
 * cards into placing, pinning, renaming or deleting. A rebuild deletes the old cards, so work
 * started from a card must not rebuild the menu while that card is still handling its event; zero
 * timers put it off. Pinning and renaming go directly to the library, while placing and deleting
 * go through the session. The library dialog is opened from here as well, on an adapter that
 * presents the same stored signatures, so that menu and dialog work on one store.
 */
#include "controllers/signature/menu_controller.h"

#include <QAction>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cstdio>
#include <exception>
#include <functional>

#include "controllers/annotation_controller.h"
#include "controllers/signature/import_controller.h"
#include "controllers/signature/session_controller.h"
#include "controllers/signature/signature_controller.h"
#include "controllers/signature/signature_window.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "views/signature_library_dialog.h"

namespace {

const char* kMenuStyle =
    "QMenu { background: white; border: 1px solid #e2e8f0; border-radius: 12px; padding: 8px; }"
    "QMenu::item { padding: 8px 12px; border-radius: 6px; margin: 2px 0; color: #0f172a; }"
    "QMenu::item:selected { background: #f1f5f9; }"
    "QMenu::separator { height: 1px; background: #e2e8f0; margin: 6px 12px; }";

// A card that reports left and right releases outside its buttons.
class SignatureCard : public QFrame {
 public:
  std::function<void()> on_left;
  std::function<void()> on_right;

 protected:
  // childAt gives the innermost widget under the cursor, and the loop climbs from there to the
  // card. A button anywhere on that way means the release is not a click on the card, so neither
  // callback runs. A null child, the card's bare background, skips the loop and counts as the
  // card.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QWidget* child = childAt(event->position().toPoint());
    for (QWidget* w = child; w && w != this; w = w->parentWidget())
      if (qobject_cast<QAbstractButton*>(w)) return QFrame::mouseReleaseEvent(event);
    // A handled release does not reach the base class, whose default handler ignores the event and
    // so lets Qt offer it to the parent widget.
    if (event->button() == Qt::LeftButton && on_left) {
      on_left();
      return;
    }
    if (event->button() == Qt::RightButton && on_right) {
      on_right();
      return;
    }
    QFrame::mouseReleaseEvent(event);
  }
};

}  // namespace

SignatureMenuController::SignatureMenuController(SignatureSessionController& session, QObject* parent)
    : QObject(parent), session_(session) {}

QString SignatureMenuController::t(const QString& key) const { return session_.window().t(key); }

// Rebuilds on a later pass of the event loop, after the signal of the card button or options entry
// that asked for it has returned. A direct rebuild would delete that sender during its own signal.
// With this as the timer's context, the call is dropped if the controller is destroyed first.
void SignatureMenuController::refresh_later() {
  QTimer::singleShot(0, this,
                     [this] { platform::guarded("SIGNATURE", [this] { refresh_signatures_menu(); }); });
}

// Rebuilds the whole menu in place and does nothing when the window has none. Code running inside
// a card's event must come here through refresh_later() or another deferred call.
void SignatureMenuController::refresh_signatures_menu() {
  SignatureWindow& w = session_.window();
  QMenu* menu = w.signatures_menu();
  if (!menu) return;
  menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
  // The ink actions belong to the window; take them out before clearing so
  // clear() does not delete them with the menu's own entries.
  QAction* color = w.signature_color_action();
  QAction* reset = w.signature_color_reset_action();
  for (QAction* a : {color, reset})
    if (a) menu->removeAction(a);
  // Deletes the actions owned by the menu, and each QWidgetAction takes its default widget along.
  // No pointer to a card, label or button from the previous build may be used after this.
  menu->clear();

  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 8, 12, 8);
  auto* title = new QLabel(QStringLiteral("🖋 ") + t(QStringLiteral("Signatures")));
  title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; color: #0f172a;"));
  auto* library_button = new QPushButton(t(QStringLiteral("Signature Library")) + QStringLiteral(" +"));
  library_button->setObjectName(QStringLiteral("signatureLibraryButton"));
  library_button->setCursor(Qt::PointingHandCursor);
  library_button->setStyleSheet(QStringLiteral(
      "QPushButton { background: #3b82f6; color: white; border: none; border-radius: 6px; font-size: 12px;"
      " font-weight: 600; padding: 6px 10px; } QPushButton:hover { background: #2563eb; }"));
  connect(library_button, &QPushButton::clicked, this, [this, menu] {
    // The popup goes first, since an open popup holds mouse and keyboard input that the dialog
    // needs.
    menu->close();
    platform::guarded("SIGNATURE", [this] { show_signature_library(); });
  });
  row->addWidget(title);
  row->addStretch();
  row->addWidget(library_button);
  auto* header_action = new QWidgetAction(menu);
  // The action now owns the header, so the next clear() frees it together with its layout, title
  // and button.
  header_action->setDefaultWidget(header);
  menu->addAction(header_action);
  menu->addSeparator();

  SignatureController* library = w.library();
  // Both lists are local copies, so removing a missing signature from the library further down
  // does not disturb the loop that walks them.
  const QStringList pinned = library ? library->get_pinned_signatures() : QStringList();
  const QStringList regular = library ? library->get_regular_signatures() : QStringList();
  const auto section = [&](const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(
        QStringLiteral("color: #64748b; font-size: 12px; font-weight: 700; padding: 4px 12px;"));
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    menu->addAction(action);
  };
  // Counts the cards really added, not the listed paths: with two paths whose files are both gone
  // it stays 0 and the empty text appears.
  int cards = 0;
  const auto add_cards = [&](const QStringList& paths, bool is_pinned) {
    for (const QString& path : paths) {
      if (!QFileInfo(path).isFile()) {
        // A path whose file has disappeared is dropped from the library while the menu is built.
        // The pointer needs no check here, because without a library both lists are empty and this
        // lambda is not called.
        library->remove_signature(path);
        continue;
      }
      menu->addAction(_create_signature_widget(path, is_pinned));
      ++cards;
    }
  };
  if (!pinned.isEmpty()) {
    section(QStringLiteral("⭐ ") + t(QStringLiteral("Favorites")));
    add_cards(pinned, true);
  }
  if (!regular.isEmpty()) {
    if (!pinned.isEmpty()) menu->addSeparator();
    section(QStringLiteral("🕘 ") + t(QStringLiteral("Recent Signatures")));
    add_cards(regular, false);
  }
  if (cards == 0) {
    auto* empty = new QLabel(
        t(QStringLiteral("No saved signatures.\nClick 'Signature Library' to add a new signature.")));
    empty->setObjectName(QStringLiteral("signatureMenuEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 13px; padding: 8px;"));
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(empty);
    menu->addAction(action);
  }
  menu->addSeparator();
  // The ink actions return at the end of the menu after being taken out above. Their texts are set
  // on each rebuild, so they follow the current translation.
  if (color) {
    color->setText(t(QStringLiteral("Signature color")));
    color->setToolTip(t(QStringLiteral("Signature color tip")));
    menu->addAction(color);
  }
  if (reset) {
    reset->setText(t(QStringLiteral("Signature color reset")));
    menu->addAction(reset);
  }
}

// Builds one card and wraps it in an action owned by the menu; the caller still has to add that
// action. The callbacks capture the path by value because they run long after the caller's loop
// variable is gone.
QWidgetAction* SignatureMenuController::_create_signature_widget(const QString& path, bool pinned) {
  SignatureWindow& w = session_.window();
  SignatureController* library = w.library();
  QMenu* menu = w.signatures_menu();
  auto* card = new SignatureCard;
  card->setObjectName(QStringLiteral("signatureCard"));
  card->setProperty("signaturePath", path);
  card->setMinimumWidth(340);
  card->setCursor(Qt::PointingHandCursor);
  // The selector names the card's object name because QLabel is a QFrame too: a plain QFrame rule
  // would also draw the border and background on the labels inside.
  card->setStyleSheet(QStringLiteral(
      "QFrame#signatureCard { background: white; border: 1px solid #e2e8f0; border-radius: 10px; }"
      "QFrame#signatureCard:hover { background: #f8fafc; border: 1px solid #3b82f6; }"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(12);

  auto* preview = new QLabel;
  preview->setFixedSize(60, 40);
  preview->setAlignment(Qt::AlignCenter);
  const QPixmap pixmap = library ? library->get_signature_preview(path) : QPixmap();
  if (!pixmap.isNull()) {
    // Fits the image into 60 by 40 without distortion: a 300 by 100 preview is scaled by the
    // smaller of 0.2 and 0.4 and becomes 60 by 20.
    preview->setPixmap(pixmap.scaled(60, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } else {
    preview->setText(QStringLiteral("📄"));
    preview->setStyleSheet(QStringLiteral("font-size: 24px; color: #94a3b8;"));
  }
  row->addWidget(preview);

  // Name: the entry under the path, its absolute form, or its base name.
  QString name;
  if (library) {
    const auto& meta = library->recent_signatures.metadata;
    for (const QString& key : {path, QFileInfo(path).absoluteFilePath(), QFileInfo(path).fileName()}) {
      // The first key found ends the search, even if its stored name is empty; the fallback below
      // then applies.
      if (const auto it = meta.constFind(key); it != meta.cend()) {
        name = it->original_name;
        break;
      }
    }
  }
  // Drops only the last suffix, so "sign.v2.png" is shown as "sign.v2".
  if (name.isEmpty()) name = QFileInfo(path).completeBaseName();
  auto* texts = new QVBoxLayout;
  auto* name_label = new QLabel(name);
  name_label->setObjectName(QStringLiteral("signatureName"));
  name_label->setWordWrap(true);
  name_label->setStyleSheet(
      QStringLiteral("font-size: 13px; font-weight: 600; color: #0f172a; border: none;"));
  auto* status = new QLabel(pinned ? QStringLiteral("⭐ ") + t(QStringLiteral("Pinned"))
                                   : QStringLiteral("🕘 ") + t(QStringLiteral("Recent")));
  status->setStyleSheet(QStringLiteral("font-size: 11px; color: #64748b; border: none;"));
  texts->addWidget(name_label);
  texts->addWidget(status);
  row->addLayout(texts, 1);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(4);
  buttons->setAlignment(Qt::AlignTop);
  auto* pin = new QToolButton;
  pin->setObjectName(QStringLiteral("signaturePin"));
  pin->setText(pinned ? QStringLiteral("★") : QStringLiteral("☆"));
  pin->setToolTip(pinned ? t(QStringLiteral("Unpin")) : t(QStringLiteral("Pin")));
  pin->setFixedSize(24, 24);
  pin->setStyleSheet(
      QStringLiteral("QToolButton { color: #fbbf24; border: none; background: transparent; }"));
  connect(pin, &QToolButton::clicked, this,
          [this, path] { platform::guarded("SIGNATURE", [&] { _toggle_pin_signature(path); }); });
  auto* options = new QToolButton;
  options->setObjectName(QStringLiteral("signatureOptions"));
  options->setText(QStringLiteral("⋮"));
  options->setToolTip(t(QStringLiteral("Options")));
  options->setFixedSize(24, 24);
  options->setPopupMode(QToolButton::InstantPopup);
  options->setStyleSheet(
      QStringLiteral("QToolButton { color: #64748b; border: none; background: transparent; }"
                     "QToolButton::menu-indicator { image: none; }"));
  // The button is the parent, so this menu is deleted with the card and does not pile up over
  // rebuilds.
  auto* options_menu = new QMenu(options);
  options_menu->setStyleSheet(QStringLiteral(
      "QMenu { background: white; color: #0f172a; border: 1px solid #e2e8f0; border-radius: 8px; }"));
  options_menu->addAction(pinned ? t(QStringLiteral("Unpin")) : t(QStringLiteral("Pin")), this, [this, path] {
    platform::guarded("SIGNATURE", [&] { _toggle_pin_signature(path); });
  });
  options_menu->addAction(t(QStringLiteral("Rename")), this,
                          [this, path] { platform::guarded("SIGNATURE", [&] { _rename_signature(path); }); });
  options_menu->addSeparator();
  options_menu->addAction(t(QStringLiteral("Delete")), this,
                          [this, path] { platform::guarded("SIGNATURE", [&] { _delete_signature(path); }); });
  options->setMenu(options_menu);
  buttons->addWidget(pin);
  buttons->addWidget(options);
  row->addLayout(buttons);

  // The click handler may run when the menu no longer exists; QPointer then reads as null and the
  // close is skipped.
  QPointer<QMenu> guard(menu);
  // Placing rebuilds the menu, which deletes this card: run it after the click.
  card->on_left = [this, path, guard] {
    if (guard) guard->close();
    QTimer::singleShot(
        0, this, [this, path] { platform::guarded("SIGNATURE", [&] { _handle_signature_click(path); }); });
  };
  // Needs no timer of its own, since _toggle_pin_signature already defers the rebuild that deletes
  // this card.
  card->on_right = [this, path] { platform::guarded("SIGNATURE", [&] { _toggle_pin_signature(path); }); };

  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(card);
  return action;
}

// The file is checked again because it may have vanished since the menu was built; the click is
// then ignored.
void SignatureMenuController::_handle_signature_click(const QString& path) {
  if (!QFileInfo(path).isFile()) return;
  session_.add_signature_from_file(path);
  session_.window().repaint_pages();
}

// Flips the state the library reports now, not the one the card was drawn with, so a card that is
// out of date still toggles correctly.
void SignatureMenuController::_toggle_pin_signature(const QString& path) {
  SignatureController* library = session_.window().library();
  if (!library) return;
  library->set_signature_pinned(path, !library->is_signature_pinned(path));
  refresh_later();
}

void SignatureMenuController::_rename_signature(const QString& path) {
  SignatureWindow& w = session_.window();
  SignatureController* library = w.library();
  if (!library || path.isEmpty() || !QFileInfo(path).isFile()) return;
  platform::TextRequest request;
  request.parent = w.dialog_parent();
  request.title = t(QStringLiteral("Rename signature"));
  request.label = t(QStringLiteral("New signature name:"));
  request.text = library->get_signature_display_name(path);
  const std::optional<QString> name = platform::prompter().get_text(request);
  // No value means the prompt was cancelled and ends quietly, while a blank name gets a warning.
  // Trimming serves only that check; the library receives the text as typed.
  if (!name) return;
  if (name->trimmed().isEmpty()) {
    platform::prompter().warning(w.dialog_parent(), t(QStringLiteral("Warning")),
                                 t(QStringLiteral("Signature name cannot be empty")));
    return;
  }
  if (!library->rename_signature(path, *name)) {
    platform::prompter().warning(w.dialog_parent(), t(QStringLiteral("Warning")),
                                 t(QStringLiteral("Failed to rename signature")));
    return;
  }
  w.annotations().show_status_message(t(QStringLiteral("✓ Signature renamed")), 2000);
  refresh_later();
}

// Goes through the session instead of straight to the library, and queues the rebuild whatever the
// session did with the request.
void SignatureMenuController::_delete_signature(const QString& path) {
  session_.delete_signature(path);
  refresh_later();
}

namespace {

// Adapter that lets the library dialog work on the SignatureController's store. It holds plain
// references, so the session and the store must outlive every dialog that uses it.
class StoredSignatureLibrary : public SignatureLibrary {
 public:
  StoredSignatureLibrary(SignatureSessionController& session, SignatureController& store)
      : session_(session), store_(store) {}

  QStringList all_signatures() override { return store_.get_all_signatures(); }
  QString display_name(const QString& path) const override { return store_.get_signature_display_name(path); }
  // Looks up the exact path only, without the absolute path and file name that the menu cards also
  // try, and returns an empty string when there is no entry.
  QString original_name(const QString& path) const override {
    const auto& meta = store_.recent_signatures.metadata;
    const auto it = meta.constFind(path);
    return it != meta.cend() ? it->original_name : QString();
  }
  bool rename(const QString& path, const QString& name) override { return store_.rename_signature(path, name); }
  void remove(const QString& path) override { store_.delete_signature(path); }
  // A cancelled import and a session without an import controller both give an empty path. A
  // RuntimeError from a failed import is not caught here and reaches the dialog.
  QString import_image() override {
    return session_.import_controller ? session_.import_controller->select_image_for_library() : QString();
  }

 private:
  SignatureSessionController& session_;
  SignatureController& store_;
};

}  // namespace

std::unique_ptr<SignatureLibraryDialog> make_signature_library_dialog(SignatureSessionController& session,
                                                                      SignatureController* library,
                                                                      QWidget* parent) {
  std::shared_ptr<SignatureLibrary> stored;
  if (library) stored = std::make_shared<StoredSignatureLibrary>(session, *library);
  auto dialog = std::make_unique<SignatureLibraryDialog>(std::move(stored), parent);
  SignatureSessionController* placing = &session;
  // The dialog is its own context object, so the connection ends with it. The session is captured
  // as a raw pointer and has to live at least as long as the dialog.
  QObject::connect(dialog.get(), &SignatureLibraryDialog::signature_chosen, dialog.get(),
                   [placing](const QString& path) {
                     // An exception must not leave a slot and travel through Qt's signal code, so
                     // a failed placing ends in the log.
                     try {
                       placing->add_signature_from_file(path);
                     } catch (const std::exception& e) {
                       platform::log("SIGNATURE", "placing from the library failed: " + QString::fromUtf8(e.what()));
                     }
                   });
  QObject::connect(dialog.get(), &SignatureLibraryDialog::library_changed, dialog.get(),
                   [placing] { platform::guarded("SIGNATURE", [&] { placing->refresh_signatures_menu(); }); });
  return dialog;
}

void SignatureMenuController::show_signature_library() {
  SignatureWindow& w = session_.window();
  const auto dialog = make_signature_library_dialog(session_, w.library(), w.dialog_parent());
  // The factory has already made the connections, so signals sent while loading are handled too.
  // The dialog is destroyed when this method returns.
  dialog->load_signatures();
  platform::prompter().exec_dialog(dialog.get());
}
