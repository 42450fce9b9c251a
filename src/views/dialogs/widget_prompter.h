#pragma once
// The Prompter of the running program: Qt's message boxes, file dialogs,
// input and colour dialogs, and exec() of the program's own dialogs.
#include "platform/prompter.h"

namespace views {

class WidgetPrompter : public platform::Prompter {
 public:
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
};

}  // namespace views
