#include "scripted_prompter.h"

#include <gtest/gtest.h>

namespace testsupport {

using namespace platform;

ScriptedPrompter& ScriptedPrompter::answer(StdButton button) {
  messages_.push_back({button, -1, {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_custom(int index) {
  messages_.push_back({StdButton::NoButton, index, {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_custom(const QString& text) {
  messages_.push_back({StdButton::NoButton, -1, text});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answer_path(const QString& path) {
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
  ADD_FAILURE() << "no message box was shown";
  return {};
}

int ScriptedPrompter::unscripted_count() const {
  int n = 0;
  for (const Call& c : calls_) n += c.scripted ? 0 : 1;
  return n;
}

bool ScriptedPrompter::all_answers_used() const {
  return messages_.empty() && paths_.empty() && path_lists_.empty() && texts_.empty() && items_.empty() &&
         ints_.empty() && colors_.empty() && dialogs_.empty();
}

void ScriptedPrompter::note_unscripted(Call& call, const char* what) {
  call.scripted = false;
  if (strict_) ADD_FAILURE() << "unscripted " << what;
}

MessageAnswer ScriptedPrompter::message(const MessageRequest& request) {
  Call call{Kind::Message, request, {}, {}, {}, {}, {}, nullptr, true};
  MessageAnswer answer;
  if (messages_.empty()) {
    note_unscripted(call, qPrintable(QStringLiteral("message box \"%1: %2\"").arg(request.title, request.text)));
    answer = dismissed_answer(request);
  } else {
    const MessageScript s = messages_.front();
    messages_.pop_front();
    if (!s.custom_text.isEmpty()) {
      for (size_t i = 0; i < request.custom_buttons.size(); ++i)
        if (request.custom_buttons[i].text == s.custom_text) answer.custom = int(i);
      if (answer.custom < 0) ADD_FAILURE() << "no button \"" << s.custom_text.toStdString() << "\" in the box";
    } else if (s.custom >= 0) {
      if (s.custom >= int(request.custom_buttons.size())) ADD_FAILURE() << "the box has no custom button " << s.custom;
      answer.custom = s.custom;
    } else {
      if (!(request.buttons & unsigned(s.button)))
        ADD_FAILURE() << "the box does not offer the scripted button " << std::hex << unsigned(s.button);
      answer.button = s.button;
    }
  }
  calls_.push_back(call);
  return answer;
}

QString ScriptedPrompter::next_path(Kind kind, const FileRequest& request) {
  Call call{kind, {}, request, {}, {}, {}, {}, nullptr, true};
  QString path;
  if (paths_.empty()) {
    note_unscripted(call, "file or folder picker");
  } else {
    path = paths_.front();
    paths_.pop_front();
  }
  calls_.push_back(call);
  return path;
}

QString ScriptedPrompter::open_file(const FileRequest& request) { return next_path(Kind::OpenFile, request); }
QString ScriptedPrompter::save_file(const FileRequest& request) { return next_path(Kind::SaveFile, request); }
QString ScriptedPrompter::existing_directory(const FileRequest& request) {
  return next_path(Kind::Directory, request);
}

QStringList ScriptedPrompter::open_files(const FileRequest& request) {
  Call call{Kind::OpenFiles, {}, request, {}, {}, {}, {}, nullptr, true};
  QStringList paths;
  if (path_lists_.empty()) {
    note_unscripted(call, "multi-file picker");
  } else {
    paths = path_lists_.front();
    path_lists_.pop_front();
  }
  calls_.push_back(call);
  return paths;
}

std::optional<QString> ScriptedPrompter::get_text(const TextRequest& request) {
  Call call{Kind::Text, {}, {}, request, {}, {}, {}, nullptr, true};
  std::optional<QString> out;
  if (texts_.empty()) {
    note_unscripted(call, "text input");
  } else {
    out = texts_.front();
    texts_.pop_front();
  }
  calls_.push_back(call);
  return out;
}

std::optional<QString> ScriptedPrompter::get_item(const ItemRequest& request) {
  Call call{Kind::Item, {}, {}, {}, request, {}, {}, nullptr, true};
  std::optional<QString> out;
  if (items_.empty()) {
    note_unscripted(call, "item choice");
  } else {
    out = items_.front();
    items_.pop_front();
  }
  calls_.push_back(call);
  return out;
}

std::optional<int> ScriptedPrompter::get_int(const IntRequest& request) {
  Call call{Kind::Int, {}, {}, {}, {}, request, {}, nullptr, true};
  std::optional<int> out;
  if (ints_.empty()) {
    note_unscripted(call, "number input");
  } else {
    out = ints_.front();
    ints_.pop_front();
  }
  calls_.push_back(call);
  return out;
}

std::optional<QString> ScriptedPrompter::get_color(const ColorRequest& request) {
  Call call{Kind::Color, {}, {}, {}, {}, {}, request, nullptr, true};
  std::optional<QString> out;
  if (colors_.empty()) {
    note_unscripted(call, "colour picker");
  } else {
    out = colors_.front();
    colors_.pop_front();
  }
  calls_.push_back(call);
  return out;
}

int ScriptedPrompter::exec_dialog(QObject* dialog) {
  Call call{Kind::Dialog, {}, {}, {}, {}, {}, {}, dialog, true};
  int code = 0;
  if (dialogs_.empty()) {
    note_unscripted(call, "dialog");
  } else {
    DialogScript s = dialogs_.front();
    dialogs_.pop_front();
    if (s.prepare) s.prepare(dialog);
    code = s.code;
  }
  calls_.push_back(call);
  return code;
}

}  // namespace testsupport
