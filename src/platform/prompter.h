#pragma once
// The seam for everything that waits on a person: message boxes, file and
// folder pickers, text and item input, the colour picker and exec() of the
// program's own dialogs (the print dialog included). The interface speaks
// QtCore only; the widget implementation lives in the ui layer
// (views/dialogs/widget_prompter.h) and tests use a scripted one.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/seam.h"

namespace platform {

// The same values as QMessageBox::StandardButton, so the widget side can cast.
enum class StdButton : unsigned {
  NoButton = 0x00000000,
  Ok = 0x00000400,
  Save = 0x00000800,
  SaveAll = 0x00001000,
  Open = 0x00002000,
  Yes = 0x00004000,
  YesToAll = 0x00008000,
  No = 0x00010000,
  NoToAll = 0x00020000,
  Abort = 0x00040000,
  Retry = 0x00080000,
  Ignore = 0x00100000,
  Close = 0x00200000,
  Cancel = 0x00400000,
  Discard = 0x00800000,
  Help = 0x01000000,
  Apply = 0x02000000,
  Reset = 0x04000000,
  RestoreDefaults = 0x08000000,
};
using StdButtons = unsigned;  // an OR of StdButton values
constexpr StdButtons operator|(StdButton a, StdButton b) { return unsigned(a) | unsigned(b); }
constexpr StdButtons operator|(StdButtons a, StdButton b) { return a | unsigned(b); }

enum class MessageIcon { NoIcon, Information, Warning, Critical, Question };

// A button with the program's own text. The role decides its place and what
// closing the box means, as QMessageBox::ButtonRole does.
enum class ButtonRole { Accept, Reject, Destructive, Action, Yes, No, Apply, Reset, Help };

struct CustomButton {
  QString text;
  ButtonRole role = ButtonRole::Action;
};

struct MessageRequest {
  QObject* parent = nullptr;  // the window the box is modal over (a QWidget)
  MessageIcon icon = MessageIcon::Information;
  QString title;
  QString text;
  QString informative_text;
  QString detailed_text;
  StdButtons buttons = unsigned(StdButton::Ok);
  StdButton default_button = StdButton::NoButton;
  StdButton escape_button = StdButton::NoButton;
  std::vector<CustomButton> custom_buttons;  // shown after the standard ones
  int default_custom = -1;                    // index into custom_buttons
  int escape_custom = -1;
};

// Which button ended the box: a standard one, or the index of a custom one.
// A box closed without a button reports its escape button (or NoButton).
struct MessageAnswer {
  StdButton button = StdButton::NoButton;
  int custom = -1;
  bool is(StdButton b) const { return custom < 0 && button == b; }
};

struct FileRequest {
  QObject* parent = nullptr;
  QString caption;
  QString directory;  // start folder or suggested file
  QString filter;     // "PDF Files (*.pdf);;All Files (*)"
  QString selected_filter;
};

struct TextRequest {
  QObject* parent = nullptr;
  QString title;
  QString label;
  QString text;
  bool password = false;
};

struct ItemRequest {
  QObject* parent = nullptr;
  QString title;
  QString label;
  QStringList items;
  int current = 0;
  bool editable = false;
};

struct IntRequest {
  QObject* parent = nullptr;
  QString title;
  QString label;
  int value = 0;
  int minimum = -2147483647;
  int maximum = 2147483647;
  int step = 1;
};

// Colours travel as QColor names ("#rrggbb", or "#aarrggbb" with alpha) since
// QColor belongs to QtGui.
struct ColorRequest {
  QObject* parent = nullptr;
  QString title;
  QString initial = QStringLiteral("#ffffff");
  bool alpha = false;
};

class Prompter {
 public:
  virtual ~Prompter() = default;

  virtual MessageAnswer message(const MessageRequest& request) = 0;
  // Empty when the user cancelled.
  virtual QString open_file(const FileRequest& request) = 0;
  virtual QStringList open_files(const FileRequest& request) = 0;
  virtual QString save_file(const FileRequest& request) = 0;
  virtual QString existing_directory(const FileRequest& request) = 0;
  // Absent when the user cancelled.
  virtual std::optional<QString> get_text(const TextRequest& request) = 0;
  virtual std::optional<QString> get_item(const ItemRequest& request) = 0;
  virtual std::optional<int> get_int(const IntRequest& request) = 0;
  // The chosen colour's name; absent when the user cancelled.
  virtual std::optional<QString> get_color(const ColorRequest& request) = 0;
  // Runs one of the program's own dialogs (a QDialog, QPrintDialog included)
  // modally and returns its result code (QDialog::Accepted is 1).
  virtual int exec_dialog(QObject* dialog) = 0;

  // Shorthands for the common boxes.
  void information(QObject* parent, const QString& title, const QString& text);
  void warning(QObject* parent, const QString& title, const QString& text);
  void critical(QObject* parent, const QString& title, const QString& text);
  StdButton question(QObject* parent, const QString& title, const QString& text,
                     StdButtons buttons = StdButton::Yes | StdButton::No,
                     StdButton default_button = StdButton::NoButton);
};

// The one question about unsaved changes: Save (the default), Don't Save and
// Cancel, in that order. Escape or a box closed without a button is Cancel.
enum class UnsavedChoice { Save, Discard, Cancel };

struct UnsavedQuestion {
  QObject* parent = nullptr;
  QString title;  // translated
  QString text;   // translated
  QString informative_text;
  // Text key of the middle button: the window's close question and the
  // open-over question have always used keys of their own.
  QString discard_key = QStringLiteral("Don't save");
};

UnsavedChoice ask_unsaved_changes(Prompter& prompter, const UnsavedQuestion& question,
                                  const std::function<QString(const QString&)>& translate);

// Used where no person can answer (no window system, a worker): every box is
// printed as "[PROMPT] title: text" and answered as if dismissed, every
// picker and input as cancelled.
class HeadlessPrompter : public Prompter {
 public:
  MessageAnswer message(const MessageRequest& request) override;
  QString open_file(const FileRequest&) override { return {}; }
  QStringList open_files(const FileRequest&) override { return {}; }
  QString save_file(const FileRequest&) override { return {}; }
  QString existing_directory(const FileRequest&) override { return {}; }
  std::optional<QString> get_text(const TextRequest&) override { return std::nullopt; }
  std::optional<QString> get_item(const ItemRequest&) override { return std::nullopt; }
  std::optional<int> get_int(const IntRequest&) override { return std::nullopt; }
  std::optional<QString> get_color(const ColorRequest&) override { return std::nullopt; }
  int exec_dialog(QObject*) override { return 0; }
};

// The answer a box gives when it is closed without a button: its escape
// button, else Cancel, No or Close when offered, else a lone button, else NoButton.
MessageAnswer dismissed_answer(const MessageRequest& request);

template <>
Prompter& Seam<Prompter>::fallback();

inline Prompter& prompter() { return Seam<Prompter>::get(); }

}  // namespace platform
