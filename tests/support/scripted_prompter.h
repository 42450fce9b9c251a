#pragma once
// A Prompter for tests: it records every question and answers from per-kind
// queues filled by the test. An unscripted box is answered as if dismissed
// (its escape button) and an unscripted picker or input as cancelled; in
// strict mode an unscripted call also fails the test.
#include <deque>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "platform/prompter.h"

namespace testsupport {

class ScriptedPrompter : public platform::Prompter {
 public:
  enum class Kind { Message, OpenFile, OpenFiles, SaveFile, Directory, Text, Item, Int, Color, Dialog };
  struct Call {
    Kind kind;
    platform::MessageRequest message;  // Message
    platform::FileRequest file;        // pickers
    platform::TextRequest text;
    platform::ItemRequest item;
    platform::IntRequest integer;
    platform::ColorRequest color;
    QObject* dialog = nullptr;
    bool scripted = true;
  };

  explicit ScriptedPrompter(bool strict = false) : strict_(strict) {}
  void set_strict(bool strict) { strict_ = strict; }

  // Next message box: a standard button, a custom button by index or by its text.
  ScriptedPrompter& answer(platform::StdButton button);
  ScriptedPrompter& answer_custom(int index);
  ScriptedPrompter& answer_custom(const QString& text);
  // Next picker (empty text = cancelled). open_files takes the list.
  ScriptedPrompter& answer_path(const QString& path);
  ScriptedPrompter& answer_paths(const QStringList& paths);
  // Next input (nullopt = cancelled).
  ScriptedPrompter& answer_text(std::optional<QString> text);
  ScriptedPrompter& answer_item(std::optional<QString> item);
  ScriptedPrompter& answer_int(std::optional<int> value);
  ScriptedPrompter& answer_color(std::optional<QString> color_name);
  // Next exec_dialog: prepare() may fill the dialog's fields before the code is returned.
  ScriptedPrompter& answer_dialog(int result_code, std::function<void(QObject*)> prepare = {});

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<platform::MessageRequest> messages() const;
  // The last message box asked (fails the test when there was none).
  platform::MessageRequest last_message() const;
  int unscripted_count() const;
  // True when every queued answer has been used.
  bool all_answers_used() const;

  platform::MessageAnswer message(const platform::MessageRequest& request) override;
  QString open_file(const platform::FileRequest& request) override;
  QStringList open_files(const platform::FileRequest& request) override;
  QString save_file(const platform::FileRequest& request) override;
  QString existing_directory(const platform::FileRequest& request) override;
  std::optional<QString> get_text(const platform::TextRequest& request) override;
  std::optional<QString> get_item(const platform::ItemRequest& request) override;
  std::optional<int> get_int(const platform::IntRequest& request) override;
  std::optional<QString> get_color(const platform::ColorRequest& request) override;
  int exec_dialog(QObject* dialog) override;

 private:
  struct MessageScript {
    platform::StdButton button = platform::StdButton::NoButton;
    int custom = -1;
    QString custom_text;
  };
  struct DialogScript {
    int code = 0;
    std::function<void(QObject*)> prepare;
  };
  void note_unscripted(Call& call, const char* what);
  // Records the call and hands out the next scripted answer (an empty one when none waits).
  template <class T>
  T take(Call call, std::deque<T>& answers, const char* what);

  bool strict_;
  std::vector<Call> calls_;
  std::deque<MessageScript> messages_;
  std::deque<QString> paths_;
  std::deque<QStringList> path_lists_;
  std::deque<std::optional<QString>> texts_;
  std::deque<std::optional<QString>> items_;
  std::deque<std::optional<int>> ints_;
  std::deque<std::optional<QString>> colors_;
  std::deque<DialogScript> dialogs_;
};

}  // namespace testsupport
