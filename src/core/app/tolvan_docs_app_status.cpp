// The status bar, the window title and the file label.
#include <QFileInfo>

#include "controllers/window/document_events.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/account_side.h"
#include "core/app/window/status_presenter.h"
#include "platform/guarded.h"

namespace {
// Joins the title parts in the order program, case, document, for example "Tolvan Docs — Smith —
// contract.pdf"; an empty part is left out with its separator.
const QString kTitleSeparator = QStringLiteral(" — ");
}

// Needs the pane, events, commands, account side, theme manager and content widget already built,
// since each is used here without a check.
void TolvanDocsApp::setup_status_bar() {
  // The figures are read from the pane each time the callback runs, so the presenter keeps no copy
  // that could go stale.
  status_ = new StatusPresenter(translator(), [this] {
    return StatusPresenter::PageFigures{static_cast<int>(pane_->page_items.size()),
                                        pane_->current_page_number, pane_->current_zoom,
                                        pane_->fit_to_width_mode};
  });
  setStatusBar(status_);
  // The page and zoom figures are the page view's news; the status part shows them.
  connect(events_, &DocumentEvents::page_status_changed, status_, &StatusPresenter::set_page_text);
  connect(events_, &DocumentEvents::zoom_status_changed, status_, &StatusPresenter::set_zoom_text);
  _register_part(status_);
  status_->set_commands(commands_);
  account_->build_account_widgets(status_, content_widget);
  status_->apply_theme(theme_manager->colors());

  // Has to come after build_account_widgets(), which hands over the status part and the content
  // column; without the column a signed-out start could not create its sign-in card.
  account_->restore_session_state();
}

QString TolvanDocsApp::_document_display_path() const {
  const QString from_document = _current_document_path();
  return from_document.isEmpty() ? pane_->current_file() : from_document;
}

// Calls itself through update_open_document_display() when both names are empty but a document is
// loaded: that method works out the names and comes back here with a file name, which ends the
// round.
void TolvanDocsApp::update_window_title_for_context(const QString& case_name, const QString& document_name) {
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
    // Without this check a path with no file name, such as an empty one, would come back with both
    // names empty and the two methods would call each other without end.
    if (!QFileInfo(path).fileName().isEmpty()) update_open_document_display(path);
  } else {
    setWindowTitle(t("Tolvan Docs - Professional Document Management and PDF Editing"));
  }
}

// An empty file_path stands for the document now shown, not for no document; only if that has no
// path either is the no-file state displayed.
void TolvanDocsApp::update_open_document_display(const QString& file_path) {
  const QString path = file_path.isEmpty() ? _document_display_path() : file_path;
  QString case_name;
  // The name starts out empty, so a lookup that fails gives a title without a case.
  platform::guarded("CASE", [&] { case_name = _active_case_name(); });
  if (!path.isEmpty()) {
    const QString name = QFileInfo(path).fileName();
    update_window_title_for_context(case_name, name);
    if (status_) status_->show_open_file(name, case_name);
  } else {
    update_window_title_for_context(case_name, QString());
    if (status_) status_->show_no_file();
  }
}
