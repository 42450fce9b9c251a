/*
 * Turns simple calls for a box into a MessageRequest, sends it through the virtual message() of
 * the given prompter, and maps the answer back to a button or an UnsavedChoice. It also supplies
 * answers when nobody can give one: HeadlessPrompter reports the text, then lets dismissed_answer
 * choose as if the box had been closed. That prompter is the fallback of the seam, so it answers
 * until another is installed.
 */
#include "platform/prompter.h"

#include "platform/guarded.h"

namespace platform {

namespace {

// Leaves buttons at its default, Ok, so the three plain notices offer a single button; question()
// replaces it.
MessageRequest box(QObject* parent, MessageIcon icon, const QString& title, const QString& text) {
  MessageRequest r;
  r.parent = parent;
  r.icon = icon;
  r.title = title;
  r.text = text;
  return r;
}

}  // namespace

void Prompter::information(QObject* parent, const QString& title, const QString& text) {
  message(box(parent, MessageIcon::Information, title, text));
}

void Prompter::warning(QObject* parent, const QString& title, const QString& text) {
  message(box(parent, MessageIcon::Warning, title, text));
}

void Prompter::critical(QObject* parent, const QString& title, const QString& text) {
  message(box(parent, MessageIcon::Critical, title, text));
}

StdButton Prompter::question(QObject* parent, const QString& title, const QString& text, StdButtons buttons,
                             StdButton default_button) {
  MessageRequest r = box(parent, MessageIcon::Question, title, text);
  r.buttons = buttons;
  r.default_button = default_button;
  return message(r).button;
}

MessageAnswer dismissed_answer(const MessageRequest& request) {
  MessageAnswer a;
  // An index outside the list, such as the default -1, is ignored and the later rules decide.
  if (request.escape_custom >= 0 && request.escape_custom < int(request.custom_buttons.size())) {
    a.custom = request.escape_custom;
    return a;
  }
  if (request.escape_button != StdButton::NoButton) {
    a.button = request.escape_button;
    return a;
  }
  for (int i = 0; i < int(request.custom_buttons.size()); ++i) {
    if (request.custom_buttons[size_t(i)].role == ButtonRole::Reject) {
      a.custom = i;
      return a;
    }
  }
  // The order of this list is the priority: Yes, No and Cancel together give Cancel, Yes and No
  // give No.
  for (StdButton b : {StdButton::Cancel, StdButton::No, StdButton::Close, StdButton::Abort}) {
    if (request.buttons & unsigned(b)) {
      a.button = b;
      return a;
    }
  }
  const unsigned std_buttons = request.buttons;
  // Clearing the lowest set bit leaves zero only for a single button: 0x400 & 0x3ff is 0, but Yes
  // with No, 0x14000 & 0x13fff, leaves 0x10000.
  const bool single_std = std_buttons != 0 && (std_buttons & (std_buttons - 1)) == 0;
  if (single_std && request.custom_buttons.empty()) a.button = StdButton(std_buttons);
  else if (std_buttons == 0 && request.custom_buttons.size() == 1) a.custom = 0;
  return a;
}

UnsavedChoice ask_unsaved_changes(Prompter& prompter, const UnsavedQuestion& question,
                                  const std::function<QString(const QString&)>& translate) {
  // Calling an empty std::function would throw, so without a translator the keys serve as the
  // text.
  const auto tr = [&](const QString& key) { return translate ? translate(key) : key; };
  MessageRequest request;
  request.parent = question.parent;
  request.icon = MessageIcon::Question;
  request.title = question.title;
  request.text = question.text;
  request.informative_text = question.informative_text;
  request.buttons = unsigned(StdButton::NoButton);
  request.custom_buttons = {{tr(QStringLiteral("Save")), ButtonRole::Accept},
                            {tr(question.discard_key), ButtonRole::Destructive},
                            {tr(QStringLiteral("Cancel")), ButtonRole::Reject}};
  // These indexes, and the tests on the answer below, follow the order of custom_buttons; change
  // them together.
  request.default_custom = 0;
  request.escape_custom = 2;
  const MessageAnswer answer = prompter.message(request);
  if (answer.custom == 0) return UnsavedChoice::Save;
  if (answer.custom == 1) return UnsavedChoice::Discard;
  // Every other answer, -1 included, ends here, so an unclear reply never discards work.
  return UnsavedChoice::Cancel;
}

MessageAnswer HeadlessPrompter::message(const MessageRequest& request) {
  report_guarded_failure("PROMPT", request.title + QStringLiteral(": ") + request.text);
  return dismissed_answer(request);
}

template <>
Prompter& Seam<Prompter>::fallback() {
  static HeadlessPrompter prompter;
  return prompter;
}

}  // namespace platform
