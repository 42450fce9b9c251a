#pragma once
// The strip above the page view: the case of the open document (or that it
// belongs to none), the document with a button to open another, the client
// summary and page position, and a switch to the next window while several are
// shown. It shows what the window binds; it computes nothing itself.
#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/ui/look_protocol.h"

class QLabel;
class QPushButton;
class QToolButton;
class ThemeManager;

class ContextBarWidget : public QWidget, public Retranslatable, public Themeable {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;
  static constexpr const char* CASE_BLUE = "#123a56";

  struct Binding {
    std::optional<QString> case_name{};
    std::optional<QString> case_folder{};
    std::optional<QString> document_name{};
    int page = 0;  // 0-based
    int page_count = 0;
    bool visible = true;
    bool standalone = false;
    std::optional<QString> client_summary{};
  };

  explicit ContextBarWidget(Translator translate, ThemeManager* theme_manager = nullptr,
                            QWidget* parent = nullptr);

  void bind_context(const Binding& binding);
  void update_window_switcher(bool visible, const QString& label = QString(),
                              const QString& tooltip = QString());
  void set_window_switch_handler(std::function<void()> handler) {
    window_switch_handler_ = std::move(handler);
  }
  void set_open_file_handler(std::function<void()> handler) { open_file_handler_ = std::move(handler); }
  void set_open_file_icon(const QIcon& icon);
  // The window's language and theme walks reach the bar through these.
  void retranslate_ui() override;
  void apply_theme(const ThemeColors& colors) override;

  QPushButton* window_switch_button = nullptr;
  QLabel* case_label = nullptr;
  QLabel* details_label = nullptr;
  QLabel* document_label = nullptr;
  QToolButton* open_file_button = nullptr;

 private:
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }

  Translator translate_;
  ThemeManager* theme_manager_;
  QString case_name_;
  QString case_folder_;
  QString document_name_;
  int page_ = 0;
  int page_count_ = 0;
  bool standalone_ = false;
  QString client_summary_;
  std::function<void()> window_switch_handler_;
  std::function<void()> open_file_handler_;
};
