// The status bar, the window title and the file label.
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "core/app/tolvan_docs_app.h"
#include "platform/guarded.h"

namespace {
const QString kTitleSeparator = QStringLiteral(" — ");
}

void TolvanDocsApp::setup_status_bar() {
  status_bar = new QStatusBar(this);
  setStatusBar(status_bar);
  page_status = new QLabel(t("📄 Pages: 0"));
  zoom_status = new QLabel(t("🔍 Zoom: 100% (Fit Width)"));
  file_status = new QLabel(t("📁 No file open"));
  // File and case names are shown as they are, never as markup.
  for (QLabel* label : {page_status, zoom_status, file_status}) label->setTextFormat(Qt::PlainText);

  _build_account_chip();
  _apply_status_bar_theme();
  if (account_chip) status_bar->addWidget(account_chip);
  if (update_available_btn) status_bar->addWidget(update_available_btn);
  status_bar->addPermanentWidget(page_status);
  status_bar->addPermanentWidget(zoom_status);
  status_bar->addPermanentWidget(file_status);

  _update_chip_timer = new QTimer(this);
  _update_chip_timer->setSingleShot(true);
  _update_chip_timer->setInterval(2000);
  connect(_update_chip_timer, &QTimer::timeout, this,
          [this] { platform::guarded("UPDATE", [this] { _refresh_update_available_banner(); }); });
  _update_chip_timer->start();

  restore_session_state();
}

void TolvanDocsApp::_apply_status_bar_theme() {
  if (!status_bar) return;
  status_bar->setStyleSheet(theme_manager->get_stylesheet(QStringLiteral("statusbar")));
  const QString label_style = QStringLiteral("color: %1; background: transparent; font-weight: 500;")
                                  .arg(_theme_color("text_primary", "#1a2332"));
  for (QLabel* label : {page_status, zoom_status, file_status}) {
    if (label) label->setStyleSheet(label_style);
  }
}

QString TolvanDocsApp::_document_display_path() const {
  const QString from_document = _current_document_path();
  return from_document.isEmpty() ? pane_->current_file() : from_document;
}

void TolvanDocsApp::_update_window_title_for_context(const QString& case_name, const QString& document_name) {
  const QString app_name = t("Tolvan Docs");
  if (!case_name.isEmpty() && !document_name.isEmpty()) {
    setWindowTitle(app_name + kTitleSeparator + case_name + kTitleSeparator + document_name);
  } else if (!case_name.isEmpty()) {
    setWindowTitle(app_name + kTitleSeparator + case_name);
  } else if (!document_name.isEmpty()) {
    setWindowTitle(app_name + kTitleSeparator + document_name);
  } else if (_has_loaded_document()) {
    // A document without a path (made from images) keeps the title it was given.
    const QString path = _document_display_path();
    if (!QFileInfo(path).fileName().isEmpty()) update_open_document_display(path);
  } else {
    setWindowTitle(t("Tolvan Docs - Professional Document Management and PDF Editing"));
  }
}

void TolvanDocsApp::update_open_document_display(const QString& file_path) {
  const QString path = file_path.isEmpty() ? _document_display_path() : file_path;
  QString case_name;
  platform::guarded("CASE", [&] { case_name = _active_case_name(); });
  if (!path.isEmpty()) {
    const QString name = QFileInfo(path).fileName();
    _update_window_title_for_context(case_name, name);
    QString label = t("📁 File:") + QLatin1Char(' ') + name;
    if (!case_name.isEmpty()) label += QStringLiteral("  ·  ") + case_name;
    if (file_status) file_status->setText(label);
  } else {
    _update_window_title_for_context(case_name, QString());
    if (file_status) file_status->setText(t("📁 No file open"));
  }
}
