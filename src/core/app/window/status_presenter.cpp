/*
 * Lays out a status bar whose leading part holds the account chip, the update banner and the
 * session notice, with the page, zoom and file labels as permanent widgets. Page and zoom texts
 * arrive ready-made from outside, while the file label is composed from the stored file and case
 * names. On a language change the page and zoom texts are rebuilt from the figures callback, so
 * pushed texts need not be kept. Commands have to be set before build_account_widgets, which fills
 * the chip's menu from them.
 */
#include "core/app/window/status_presenter.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include "core/app/window/chrome_style.h"
#include "core/app/window/command_registry.h"
#include "core/ui/display_text.h"
#include "core/ui/update_available_button.h"
#include "platform/guarded.h"
#include "views/account_chip.h"

StatusPresenter::StatusPresenter(Translate translate, FiguresSource figures, QWidget* parent)
    : QStatusBar(parent), translate_(std::move(translate)), figures_(std::move(figures)) {
  page_ = new QLabel;
  zoom_ = new QLabel;
  file_ = new QLabel;
  // File and case names are shown as they are, never as markup.
  for (QLabel* label : {page_, zoom_, file_}) {
    label->setTextFormat(Qt::PlainText);
    addPermanentWidget(label);
  }

  session_notice_ = new QLabel;
  session_notice_->setObjectName(QStringLiteral("sessionEndedNotice"));
  session_notice_->setTextFormat(Qt::PlainText);
  session_notice_->hide();
  // A normal widget, not a permanent one: a temporary showMessage text hides it until the message
  // ends, while the three labels above stay visible.
  addWidget(session_notice_);

  update_check_timer_ = new QTimer(this);
  // Single-shot and started here, so update_check_due goes out once per presenter, about two
  // seconds after construction.
  update_check_timer_->setSingleShot(true);
  update_check_timer_->setInterval(UPDATE_CHECK_DELAY_MS);
  connect(update_check_timer_, &QTimer::timeout, this, &StatusPresenter::update_check_due);
  update_check_timer_->start();
}

void StatusPresenter::show_success(const QString& message, int duration_ms) {
  showMessage(QStringLiteral("✨ ") + message, duration_ms);
}

void StatusPresenter::show_session_ended(bool shown) {
  session_notice_->setText(translate_(QStringLiteral("Session ended notice")));
  session_notice_->setVisible(shown);
}

void StatusPresenter::set_page_text(const QString& text) { page_->setText(text); }

void StatusPresenter::set_zoom_text(const QString& text) { zoom_->setText(text); }

QString StatusPresenter::file_text() const {
  // Without a file name, a stored case name is ignored.
  if (file_name_.isEmpty()) return translate_(QStringLiteral("📁 No file open"));
  // In a right-to-left bar (the window's, in every language) a name keeps its own
  // order ("החלטה 10.12.pdf", not "pdf.10.12 החלטה").
  const QString lead = translate_(QStringLiteral("📁 File:"));
  // Either sign is enough: a translated lead that reads right to left, or a label laid out that
  // way whatever the lead's language. Otherwise names go in untouched, as in "📁 File: brief.pdf  ·
  // Case 7".
  const bool rtl =
      ui_text::reading_direction(lead) == Qt::RightToLeft || file_->layoutDirection() == Qt::RightToLeft;
  const auto shown = [rtl](const QString& name) { return rtl ? ui_text::isolate_name(name) : name; };
  QString label = lead + QLatin1Char(' ') + shown(file_name_);
  if (!case_name_.isEmpty()) label += QStringLiteral("  ·  ") + shown(case_name_);
  return label;
}

void StatusPresenter::show_open_file(const QString& name, const QString& case_name) {
  file_name_ = name;
  case_name_ = case_name;
  file_->setText(file_text());
}

// The default case name is empty too, so both stored names are cleared and a later retranslate_ui
// cannot bring the old file back.
void StatusPresenter::show_no_file() { show_open_file(QString()); }

void StatusPresenter::show_no_document() {
  show_no_file();
  page_->setText(translate_(QStringLiteral("📄 Pages: 0")));
}

void StatusPresenter::set_account_chip(QWidget* chip) {
  // removeWidget hides the old chip but does not delete it. The QPointer reads null if the chip
  // was destroyed elsewhere, and passing null just empties the place.
  if (account_chip_) removeWidget(account_chip_);
  account_chip_ = chip;
  if (chip) insertWidget(0, chip);
}

void StatusPresenter::set_update_banner(QWidget* banner) {
  if (update_banner_) removeWidget(update_banner_);
  update_banner_ = banner;
  // A chip set after the banner goes in at 0 and pushes the banner along, so either call order
  // ends as chip, banner, notice.
  if (banner) insertWidget(account_chip_ ? 1 : 0, banner);
}

void StatusPresenter::build_account_widgets() {
  // A second call does nothing, so the chip, its menu and the banner's connection are made once.
  if (chip_) return;
  chip_ = new AccountChip(translate_, this);
  set_account_chip(chip_);
  build_account_menu();
  banner_ = new UpdateAvailableButton(this);
  set_update_banner(banner_);
  connect(banner_, &UpdateAvailableButton::check_for_updates_requested, this,
          &StatusPresenter::check_for_updates_requested);
  // The last widget is in: the labels are texted now (see the header).
  page_->setText(translate_(QStringLiteral("📄 Pages: 0")));
  // The same text the default PageFigures stand for: zoom 1.0, fitted to the width.
  zoom_->setText(translate_(QStringLiteral("🔍 Zoom: 100% (Fit Width)")));
  file_->setText(translate_(QStringLiteral("📁 No file open")));
}

const QStringList& StatusPresenter::account_menu_commands() {
  static const QStringList ids{QStringLiteral("profile_settings"), QStringLiteral("cloud_sync_settings"),
                               QStringLiteral("import_cases_settings"), QString(), QStringLiteral("logout")};
  return ids;
}

void StatusPresenter::build_account_menu() {
  // The menu is a child of the chip and is destroyed with it, so chip_ must exist before this
  // runs.
  account_menu_ = new QMenu(chip_);
  for (const QString& id : account_menu_commands()) {
    // With no command registry set, the menu gets its separator and nothing else.
    if (id.isEmpty())
      account_menu_->addSeparator();
    else if (commands_)
      commands_->place(account_menu_, id);
  }
  chip_->setMenu(account_menu_);
}

void StatusPresenter::retranslate_ui() {
  const PageFigures f = figures_ ? figures_() : PageFigures{};
  // current_page counts from 0, so page 0 of 12 reads "1 / 12". A count of 0 gets the fixed text
  // instead, which avoids "1 / 0".
  page_->setText(f.page_count == 0 ? translate_(QStringLiteral("📄 Pages: 0"))
                                   : translate_(QStringLiteral("📄 Page:")) + QLatin1Char(' ') +
                                         QString::number(f.current_page + 1) + QStringLiteral(" / ") +
                                         QString::number(f.page_count));
  // The cast drops the fraction instead of rounding: a zoom of 1.256 shows as 125%.
  zoom_->setText(translate_(QStringLiteral("🔍 Zoom:")) + QLatin1Char(' ') +
                 QString::number(static_cast<int>(f.zoom * 100.0)) + QStringLiteral("% (") +
                 translate_(f.fit_width ? QStringLiteral("Fit Width") : QStringLiteral("Fit Page")) +
                 QLatin1Char(')'));
  file_->setText(file_text());
  session_notice_->setText(translate_(QStringLiteral("Session ended notice")));
  for (QWidget* widget : {account_chip_.data(), update_banner_.data()}) {
    // An empty place or a widget that is not Retranslatable gives null here and is passed over.
    if (auto* target = dynamic_cast<Retranslatable*>(widget))
      platform::guarded("LANGUAGE", [target] { target->retranslate_ui(); });
  }
}

void StatusPresenter::apply_theme(const ThemeColors& colors) {
  setStyleSheet(ThemeManager::stylesheet_for(colors, QStringLiteral("statusbar")));
  const QString label_style =
      QStringLiteral("color: %1; background: transparent; font-weight: 500;")
          .arg(chrome::theme_value(colors, QStringLiteral("text_primary"), QStringLiteral("#1a2332")));
  for (QLabel* label : {page_, zoom_, file_}) label->setStyleSheet(label_style);
  session_notice_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent; font-weight: 600;")
          .arg(chrome::theme_value(colors, QStringLiteral("danger"), QStringLiteral("#c0392b"))));
  if (chip_) chip_->apply_theme(colors);
}
