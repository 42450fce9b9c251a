#pragma once
// The window's status bar: the page, zoom and file labels at its trailing end, the
// account chip and the update banner at its leading end, and the short
// confirmations. The labels re-text themselves from what they last showed.
#include <QPointer>
#include <QStatusBar>
#include <functional>

#include "core/ui/look_protocol.h"

class AccountChip;
class CommandRegistry;
class QLabel;
class QMenu;
class QTimer;
class UpdateAvailableButton;

class StatusPresenter : public QStatusBar, public Themeable, public Retranslatable {
  Q_OBJECT

 public:
  static constexpr int SUCCESS_MESSAGE_MS = 3000;
  static constexpr int UPDATE_CHECK_DELAY_MS = 2000;

  using Translate = std::function<QString(const QString&)>;
  // What the page and zoom labels show: pages in the document, the current page
  // (from 0), the zoom factor and whether the page fits the width.
  struct PageFigures {
    int page_count = 0;
    int current_page = 0;
    double zoom = 1.0;
    bool fit_width = true;
  };
  using FiguresSource = std::function<PageFigures()>;

  StatusPresenter(Translate translate, FiguresSource figures, QWidget* parent = nullptr);

  // A confirmation: "✨ " before the text, gone after duration_ms.
  void show_success(const QString& message, int duration_ms = SUCCESS_MESSAGE_MS);

  // The labels as the page view words them (re-texted from the figures).
  void set_page_text(const QString& text);
  void set_zoom_text(const QString& text);
  // "📁 File: name", with the case after it when there is one.
  void show_open_file(const QString& name, const QString& case_name = {});
  // "📁 No file open" and "📄 Pages: 0".
  void show_no_file();
  void show_no_document();

  // A lasting notice that the service ended the session and sync waits for a
  // sign-in; shown until the next sign-in.
  void show_session_ended(bool shown);
  QLabel* session_notice() const { return session_notice_; }

  // The leading widgets, once their features build them.
  void set_account_chip(QWidget* chip);
  void set_update_banner(QWidget* banner);
  // Builds the account chip (with its menu) and the update chip after it, then
  // gives the page, zoom and file labels their first texts: the bar measures every
  // widget it holds at each one added, and a text with an emoji costs a font search
  // in each font it is measured in, so the labels are measured once, when shown.
  void build_account_widgets();
  AccountChip* account_chip() const { return chip_; }
  UpdateAvailableButton* update_banner() const { return banner_; }
  // The window's commands: the chip's menu shows their actions, as the menu bar
  // does, and the commands re-text them in a new language. Given before the chip is built.
  void set_commands(CommandRegistry* commands) { commands_ = commands; }
  // The commands of the account menu, in order (an empty id is a separator).
  static const QStringList& account_menu_commands();

  // For tests.
  QLabel* page_label() const { return page_; }
  QLabel* zoom_label() const { return zoom_; }
  QLabel* file_label() const { return file_; }

  void retranslate_ui() override;
  void apply_theme(const ThemeColors& colors) override;

 signals:
  // A while after the window opened: time to ask whether an update is out.
  void update_check_due();
  // The update chip was clicked and named no download address.
  void check_for_updates_requested();

 private:
  QString file_text() const;
  void build_account_menu();

  Translate translate_;
  FiguresSource figures_;
  CommandRegistry* commands_ = nullptr;
  QLabel* page_ = nullptr;
  QLabel* zoom_ = nullptr;
  QLabel* file_ = nullptr;
  QLabel* session_notice_ = nullptr;
  // The name and case the file label shows; no name: no file open.
  QString file_name_;
  QString case_name_;
  QPointer<QWidget> account_chip_;
  QPointer<QWidget> update_banner_;
  QTimer* update_check_timer_ = nullptr;
  AccountChip* chip_ = nullptr;
  UpdateAvailableButton* banner_ = nullptr;
  QMenu* account_menu_ = nullptr;
};
