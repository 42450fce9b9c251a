/*
 * Plays the user's part in tests: the answer methods push replies to the back of queues, and a
 * request takes the front one of its queue, so replies come out in the order they were scripted.
 * That order holds within a queue, not between kinds. Pickers and inputs go through take(), while
 * message boxes and dialogs have their own handling because they check the reply or run a hook.
 * Each request is recorded in calls_, which messages(), last_message() and unscripted_count() read
 * back.
 */
#include "scripted_prompter.h"

#include <gtest/gtest.h>

namespace testsupport {

using namespace platform;

ScriptedPrompter& ScriptedPrompter::answer(StdButton button) {
  // Index -1 and an empty text mark a standard button: message() looks at the text first, then the
  // index, and only then the button.
  messages_.push_back({button, -1, {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_custom(int index) {
  // The index counts from 0; a negative one would read as "no custom button" and send message() to
  // the standard-button branch.
  messages_.push_back({StdButton::NoButton, index, {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_custom(const QString& text) {
  messages_.push_back({StdButton::NoButton, -1, text});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_path(const QString& path) {
  // open_file, save_file and existing_directory share this queue, so a path goes to whichever of
  // them asks first.
  paths_.push_back(path);
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_paths(const QStringList& paths) {
  path_lists_.push_back(paths);
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_text(std::optional<QString> text) {
  texts_.push_back(std::move(text));
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_item(std::optional<QString> item) {
  items_.push_back(std::move(item));
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_int(std::optional<int> value) {
  ints_.push_back(value);
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_color(std::optional<QString> color_name) {
  colors_.push_back(std::move(color_name));
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_dialog(int result_code, std::function<void(QObject*)> prepare) {
  dialogs_.push_back({result_code, std::move(prepare)});
  return *this;
}

std::vector<MessageRequest> ScriptedPrompter::messages() const {
  std::vector<MessageRequest> out;
  for (const Call& c : calls_)
    if (c.kind == Kind::Message) out.push_back(c.message);
  return out;
}

MessageRequest ScriptedPrompter::last_message() const {
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
    if (it->kind == Kind::Message) return it->message;
  // ADD_FAILURE marks the test failed but does not stop it, so an empty request still has to be
  // returned.
  ADD_FAILURE() << "no message box was shown";
  return {};
}

int ScriptedPrompter::unscripted_count() const {
  int n = 0;
  for (const Call& c : calls_) n += c.scripted ? 0 : 1;
  return n;
}

bool ScriptedPrompter::all_answers_used() const {
  // A new answer queue has to be added here too, or its leftover replies would go unnoticed.
  return messages_.empty() && paths_.empty() && path_lists_.empty() && texts_.empty() && items_.empty() &&
         ints_.empty() && colors_.empty() && dialogs_.empty();
}

void ScriptedPrompter::note_unscripted(Call& call, const char* what) {
  // Changes the caller's own record, so it must run before that record is copied into calls_.
  call.scripted = false;
  if (strict_) ADD_FAILURE() << "unscripted " << what;
}

MessageAnswer ScriptedPrompter::message(const MessageRequest& request) {
  // The values follow the field order of Call, so a field added in the middle shifts them here and
  // in the other requests. The closing true is scripted, which note_unscripted() clears.
  Call call{Kind::Message, request, {}, {}, {}, {}, {}, nullptr, true};
  MessageAnswer answer;
  if (messages_.empty()) {
    // The temporary string lives until the end of this statement, so the pointer stays valid for
    // the whole call.
    note_unscripted(call,
                    qPrintable(QStringLiteral("message box \"%1: %2\"").arg(request.title, request.text)));
    answer = dismissed_answer(request);
  } else {
    // A copy, since pop_front() destroys the queue's element.
    const MessageScript s = messages_.front();
    messages_.pop_front();
    if (!s.custom_text.isEmpty()) {
      // The loop does not stop at a match, so of several buttons with the same text the last one
      // is chosen.
      for (size_t i = 0; i < request.custom_buttons.size(); ++i)
        if (request.custom_buttons[i].text == s.custom_text) answer.custom = int(i);
      if (answer.custom < 0)
        ADD_FAILURE() << "no button \"" << s.custom_text.toStdString() << "\" in the box";
    } else if (s.custom >= 0) {
      // With two custom buttons the valid indexes are 0 and 1; a scripted 2 fails the test, yet it
      // is still passed on as the answer.
      if (s.custom >= int(request.custom_buttons.size()))
        ADD_FAILURE() << "the box has no custom button " << s.custom;
      answer.custom = s.custom;
    } else {
      // request.buttons is a set of bits, so the scripted button is offered only if its bit is
      // set.
      if (!(request.buttons & unsigned(s.button)))
        ADD_FAILURE() << "the box does not offer the scripted button " << std::hex << unsigned(s.button);
      answer.button = s.button;
    }
  }
  calls_.push_back(call);
  return answer;
}

template <class T>
T ScriptedPrompter::take(Call call, std::deque<T>& answers, const char* what) {
  // With no reply waiting this value is returned as it is: an empty path or list, or nullopt for
  // the inputs, which callers see as cancelled.
  T out{};
  if (answers.empty()) {
    note_unscripted(call, what);
  } else {
    out = std::move(answers.front());
    answers.pop_front();
  }
  calls_.push_back(call);
  return out;
}

QString ScriptedPrompter::open_file(const FileRequest& request) {
  return take(Call{Kind::OpenFile, {}, request, {}, {}, {}, {}, nullptr, true}, paths_,
              "file or folder picker");
}

QString ScriptedPrompter::save_file(const FileRequest& request) {
  return take(Call{Kind::SaveFile, {}, request, {}, {}, {}, {}, nullptr, true}, paths_,
              "file or folder picker");
}

QString ScriptedPrompter::existing_directory(const FileRequest& request) {
  return take(Call{Kind::Directory, {}, request, {}, {}, {}, {}, nullptr, true}, paths_,
              "file or folder picker");
}

QStringList ScriptedPrompter::open_files(const FileRequest& request) {
  return take(Call{Kind::OpenFiles, {}, request, {}, {}, {}, {}, nullptr, true}, path_lists_,
              "multi-file picker");
}

std::optional<QString> ScriptedPrompter::get_text(const TextRequest& request) {
  return take(Call{Kind::Text, {}, {}, request, {}, {}, {}, nullptr, true}, texts_, "text input");
}

std::optional<QString> ScriptedPrompter::get_item(const ItemRequest& request) {
  return take(Call{Kind::Item, {}, {}, {}, request, {}, {}, nullptr, true}, items_, "item choice");
}

std::optional<int> ScriptedPrompter::get_int(const IntRequest& request) {
  return take(Call{Kind::Int, {}, {}, {}, {}, request, {}, nullptr, true}, ints_, "number input");
}

std::optional<QString> ScriptedPrompter::get_color(const ColorRequest& request) {
  return take(Call{Kind::Color, {}, {}, {}, {}, {}, request, nullptr, true}, colors_, "colour picker");
}

int ScriptedPrompter::exec_dialog(QObject* dialog) {
  Call call{Kind::Dialog, {}, {}, {}, {}, {}, {}, dialog, true};
  // An unscripted dialog returns 0, the value of QDialog::Rejected.
  int code = 0;
  if (dialogs_.empty()) {
    note_unscripted(call, "dialog");
  } else {
    // The script is copied and popped before prepare runs, so a dialog opened from inside prepare
    // takes the next script. That inner call is also recorded first, as this one reaches calls_
    // only at the end.
    DialogScript s = dialogs_.front();
    dialogs_.pop_front();
    if (s.prepare) s.prepare(dialog);
    code = s.code;
  }
  calls_.push_back(call);
  return code;
}

}  // namespace testsupport
