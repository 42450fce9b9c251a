/*
 * Puts the program's modal questions on screen as Qt dialogs and hands the outcome back as plain
 * values. Each method takes a request, blocks in the dialog's own event loop until the user is
 * done, and turns the result into a MessageAnswer, a path, an optional or an exit code. A
 * FocusReturn is the first local of each method, so it notes the focus before the dialog opens
 * and, being destroyed last, restores it once the dialog has closed. The enum casts in message()
 * rest on the static_asserts at the top.
 */
#include "views/dialogs/widget_prompter.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "core/ui/display_text.h"

namespace views {

using namespace platform;

// message() casts button values straight between the two enums, in both directions, so their
// numbers must agree. A button added to StdButton needs its own line here.
static_assert(unsigned(StdButton::Ok) == unsigned(QMessageBox::Ok));
static_assert(unsigned(StdButton::Save) == unsigned(QMessageBox::Save));
static_assert(unsigned(StdButton::Yes) == unsigned(QMessageBox::Yes));
static_assert(unsigned(StdButton::No) == unsigned(QMessageBox::No));
static_assert(unsigned(StdButton::Cancel) == unsigned(QMessageBox::Cancel));
static_assert(unsigned(StdButton::Discard) == unsigned(QMessageBox::Discard));
static_assert(unsigned(StdButton::RestoreDefaults) == unsigned(QMessageBox::RestoreDefaults));

namespace {

QWidget* widget(QObject* parent) { return qobject_cast<QWidget*>(parent); }

// When a modal box closes, only a window manager gives the window under it its
// focus back; without one (or with one that does not) the window stays inactive
// and its keys, Ctrl+S and Ctrl+Q among them, reach nothing until it is clicked.
class FocusReturn {
 public:
  explicit FocusReturn(QObject* parent) {
    QWidget* w = widget(parent);
    // Without a widget as parent, the window active before the dialog opens is the one to return
    // to.
    window_ = w ? w->window() : QApplication::activeWindow();
    focus_ = QApplication::focusWidget();
  }
  ~FocusReturn() {
    // Nothing to do when the window was destroyed or hidden meanwhile, or when some window of the
    // program is already active.
    if (!window_ || !window_->isVisible() || QApplication::activeWindow()) return;
    // A question asked over another modal box leaves that box in charge.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window_) return;
    // The focus widget is chosen before the window is activated: in an inactive window setFocus()
    // only records who gets the keys once activation arrives.
    if (focus_ && focus_->window() == window_ && focus_->isVisible())
      focus_->setFocus(Qt::ActiveWindowFocusReason);
    window_->activateWindow();
  }
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  // Both are QPointers because the dialog's event loop can delete either widget while the question
  // is open; they then read as null in the destructor.
  QPointer<QWidget> window_;
  QPointer<QWidget> focus_;
};

QMessageBox::Icon icon_of(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Critical: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::NoIcon: break;
  }
  return QMessageBox::NoIcon;
}

// A value outside the enum ends as ActionRole, which neither accepts nor rejects the box.
QMessageBox::ButtonRole role_of(ButtonRole role) {
  switch (role) {
    case ButtonRole::Accept: return QMessageBox::AcceptRole;
    case ButtonRole::Reject: return QMessageBox::RejectRole;
    case ButtonRole::Destructive: return QMessageBox::DestructiveRole;
    case ButtonRole::Action: return QMessageBox::ActionRole;
    case ButtonRole::Yes: return QMessageBox::YesRole;
    case ButtonRole::No: return QMessageBox::NoRole;
    case ButtonRole::Apply: return QMessageBox::ApplyRole;
    case ButtonRole::Reset: return QMessageBox::ResetRole;
    case ButtonRole::Help: return QMessageBox::HelpRole;
  }
  return QMessageBox::ActionRole;
}

}  // namespace

MessageAnswer WidgetPrompter::message(const MessageRequest& request) {
  const FocusReturn focus_return(request.parent);
  QMessageBox box(widget(request.parent));
  box.setIcon(icon_of(request.icon));
  box.setWindowTitle(request.title);
  // Messages carry file, case and user texts: never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(request.text);
  if (!request.informative_text.isEmpty()) {
    // The second line (a file's name, say) sits on the side of the question above it.
    box.setInformativeText(
        ui_text::read_as(request.informative_text, ui_text::reading_direction(request.text)));
    // The box gives its second line no format of its own to set.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      label->setTextFormat(Qt::PlainText);
  }
  if (!request.detailed_text.isEmpty()) box.setDetailedText(request.detailed_text);
  // The whole button mask is cast in one go. It has to be set before the default and escape
  // buttons, which are looked up among the buttons the box already has.
  box.setStandardButtons(QMessageBox::StandardButtons(QMessageBox::StandardButton(request.buttons)));
  // Index i here is index i in request.custom_buttons, which is how a click is reported back. The
  // box owns the buttons.
  std::vector<QPushButton*> custom;
  for (const CustomButton& b : request.custom_buttons) custom.push_back(box.addButton(b.text, role_of(b.role)));
  // A custom index in range wins over the standard button. With two custom buttons, 1 picks the
  // second, while -1 or 2 falls through to default_button; NoButton leaves the choice to Qt. The
  // escape button follows the same rule.
  if (request.default_custom >= 0 && request.default_custom < int(custom.size()))
    box.setDefaultButton(custom[size_t(request.default_custom)]);
  else if (request.default_button != StdButton::NoButton)
    box.setDefaultButton(QMessageBox::StandardButton(unsigned(request.default_button)));
  if (request.escape_custom >= 0 && request.escape_custom < int(custom.size()))
    box.setEscapeButton(custom[size_t(request.escape_custom)]);
  else if (request.escape_button != StdButton::NoButton)
    box.setEscapeButton(QMessageBox::StandardButton(unsigned(request.escape_button)));
  box.exec();

  MessageAnswer answer;
  QAbstractButton* clicked = box.clickedButton();
  // Custom buttons are compared first, since standardButton() knows them only as NoButton. A click
  // on the second one gives custom = 1 and leaves answer.button alone.
  for (size_t i = 0; i < custom.size(); ++i) {
    if (clicked == custom[i]) {
      answer.custom = int(i);
      return answer;
    }
  }
  if (clicked) {
    answer.button = StdButton(unsigned(box.standardButton(clicked)));
    return answer;
  }
  // Reached when the box closed with no button recorded as clicked.
  return dismissed_answer(request);
}

QString WidgetPrompter::open_file(const FileRequest& r) {
  const FocusReturn focus_return(r.parent);
  // Qt writes the filter the user ends on through this pointer, so it gets a copy and the const
  // request stays as it was. A cancelled dialog returns an empty string.
  QString selected = r.selected_filter;
  return QFileDialog::getOpenFileName(widget(r.parent), r.caption, r.directory, r.filter, &selected);
}

QStringList WidgetPrompter::open_files(const FileRequest& r) {
  const FocusReturn focus_return(r.parent);
  QString selected = r.selected_filter;
  // Cancelling gives an empty list.
  return QFileDialog::getOpenFileNames(widget(r.parent), r.caption, r.directory, r.filter, &selected);
}

QString WidgetPrompter::save_file(const FileRequest& r) {
  const FocusReturn focus_return(r.parent);
  QString selected = r.selected_filter;
  // Qt itself asks before an existing file is taken, as no option here turns that off.
  return QFileDialog::getSaveFileName(widget(r.parent), r.caption, r.directory, r.filter, &selected);
}

QString WidgetPrompter::existing_directory(const FileRequest& r) {
  const FocusReturn focus_return(r.parent);
  return QFileDialog::getExistingDirectory(widget(r.parent), r.caption, r.directory);
}

std::optional<QString> WidgetPrompter::get_text(const TextRequest& r) {
  const FocusReturn focus_return(r.parent);
  bool ok = false;
  const QString text = QInputDialog::getText(widget(r.parent), r.title, r.label,
                                             r.password ? QLineEdit::Password : QLineEdit::Normal, r.text, &ok);
  // ok separates the two empty cases: OK on an empty field returns an empty string, Cancel returns
  // nullopt.
  if (!ok) return std::nullopt;
  return text;
}

std::optional<QString> WidgetPrompter::get_item(const ItemRequest& r) {
  const FocusReturn focus_return(r.parent);
  bool ok = false;
  const QString item = QInputDialog::getItem(widget(r.parent), r.title, r.label, r.items, r.current, r.editable, &ok);
  if (!ok) return std::nullopt;
  return item;
}

std::optional<int> WidgetPrompter::get_int(const IntRequest& r) {
  const FocusReturn focus_return(r.parent);
  bool ok = false;
  const int value =
      QInputDialog::getInt(widget(r.parent), r.title, r.label, r.value, r.minimum, r.maximum, r.step, &ok);
  // getInt() returns a number even when cancelled, so only ok can tell.
  if (!ok) return std::nullopt;
  return value;
}

std::optional<QString> WidgetPrompter::get_color(const ColorRequest& r) {
  const FocusReturn focus_return(r.parent);
  const QColor color =
      QColorDialog::getColor(QColor(r.initial), widget(r.parent), r.title,
                             r.alpha ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions());
  // An invalid colour is how Qt reports Cancel. Opaque red comes back as "#ffff0000" with alpha
  // asked for, and as "#ff0000" without.
  if (!color.isValid()) return std::nullopt;
  return color.name(r.alpha ? QColor::HexArgb : QColor::HexRgb);
}

int WidgetPrompter::exec_dialog(QObject* dialog) {
  // The parent is passed because window() of a dialog is the dialog itself. A null object, or one
  // that is not a QDialog, shows nothing and returns Rejected, the same value as a user's refusal.
  const FocusReturn focus_return(dialog ? dialog->parent() : nullptr);
  auto* d = qobject_cast<QDialog*>(dialog);
  return d ? d->exec() : QDialog::Rejected;
}

}  // namespace views
