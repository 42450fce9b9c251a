// The window's appendix bundles: the toolbar's appendices button opens the
// appendix dialog with what the user composed earlier for the open document,
// asks for confirmation, and has the bundle builder add the bundle to a copy
// of the live document with the placed items burned in. Only a complete build
// replaces the document; the burned items then leave the page view, as after
// a save.
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QPointer>

#include "controllers/appendix_controller.h"
#include "controllers/pdf/overlay_burn_in.h"
#include "controllers/pdf_controller.h"
#include "controllers/signature/session_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/account/usage_events.h"
#include "pdf/document.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/case_index_provider.h"
#include "views/dialogs/appendix_dialog.h"

namespace {

// The window's plain sheet for the dialog: white with black text and framed controls.
const char* const kPlainDialogSheet =
    "QDialog{background:white;color:black;}"
    "QLabel,QCheckBox,QRadioButton,QPushButton,QLineEdit,QTextEdit,QComboBox,QSpinBox,QListWidget,"
    "QTableWidget"
    "{background:white;color:black;border:1px solid black;}"
    "QPushButton{padding:6px;}";

}  // namespace

void TolvanDocsApp::_ensure_appendix_state() {
  // Both fields always exist as members; nothing to create.
}

void TolvanDocsApp::_reset_appendix_state() {
  current_appendix_items.clear();
  current_appendix_settings = AppendixSettings{};
}

void TolvanDocsApp::create_appendices(std::optional<QList<AppendixItem>> draft_items) {
  platform::guarded("APPENDIX", [&] { _create_appendices(std::move(draft_items)); });
}

void TolvanDocsApp::_create_appendices(std::optional<QList<AppendixItem>> draft_items) {
  if (!pane_->pdf_controller() || !pane_->pdf_controller()->doc) {
    platform::prompter().warning(this, t("Notice"), t("You must open a PDF file first"));
    return;
  }
  _ensure_appendix_state();
  const QList<AppendixItem> kept_items = current_appendix_items;
  const AppendixSettings kept_settings = current_appendix_settings;
  if (draft_items) current_appendix_items = *draft_items;

  AppendixDialogOptions options;
  options.document_pages = pane_->pdf_controller()->page_count();
  if (options.document_pages > 0) options.first_page_height = pane_->pdf_controller()->doc->page_size(0).height();
  options.case_id = _appendix_case_id();
  options.case_files = _appendix_case_files();
  options.default_folder = get_default_work_folder();
  options.translate = translator();
  AppendixDialog dialog(this, current_appendix_items, options);
  dialog.setStyleSheet(QString::fromLatin1(kPlainDialogSheet));
  const bool accepted = platform::prompter().exec_dialog(&dialog) == QDialog::Accepted;

  const QList<AppendixItem> items = dialog.get_items();
  if (!items.isEmpty()) {
    current_appendix_items = items;
    current_appendix_settings = dialog.get_settings();
  } else if (!accepted && draft_items) {
    current_appendix_items = kept_items;
    current_appendix_settings = kept_settings;
  }
  if (!accepted) return;
  current_appendix_items = items;
  current_appendix_settings = dialog.get_settings();
  if (items.isEmpty()) {
    if (draft_items) {
      current_appendix_items = kept_items;
      current_appendix_settings = kept_settings;
    }
    platform::prompter().warning(this, t("Notice"), t("At least one appendix must be added"));
    return;
  }

  const QString question =
      t("Create") + QLatin1Char(' ') + QString::number(items.size()) + QLatin1Char(' ') + t("Appendices?");
  if (platform::prompter().question(this, t("Confirmation"), question) != platform::StdButton::Yes) return;

  try {
    QList<QPointer<QGraphicsObject>> burned;
    pdf::Document prepared = _prepare_document_for_appendix_creation(&burned);
    AppendixController builder(pane_->pdf_controller());
    const int count = builder.create_appendix_document(current_appendix_items, current_appendix_settings,
                                                       std::move(prepared));
    // The pages carry the burned items now; drawing them again would double them.
    for (const QPointer<QGraphicsObject>& item : burned) {
      if (!item) continue;
      if (item->scene()) item->scene()->removeItem(item);
      item->deleteLater();
    }
    platform::guarded("APPENDIX", [count] {
      usage_events::track("appendix_finalized", {{"feature", "appendix"}, {"count", count}});
      usage_events::track("feature_used", {{"feature", "appendix"}});
    });
    pane_->pdf_controller()->has_changes = true;
    pane_->page_view_controller()->_cancel_progressive_pdf_load();
    _reload_pages_after_change();
    pane_->page_view_controller()->update_thumbnails(QList<int>{});
    _show_success_message(t("✓ Created") + QLatin1Char(' ') + QString::number(count) + QLatin1Char(' ') +
                          t("Appendices"));
  } catch (const std::exception& e) {
    platform::prompter().critical(this, t("Error"), error_text(e));
  }
}

pdf::Document TolvanDocsApp::_prepare_document_for_appendix_creation(
    QList<QPointer<QGraphicsObject>>* burned) {
  if (!pane_->pdf_controller() || !pane_->pdf_controller()->doc) throw ValueError(QStringLiteral("No open document"));
  if (pane_->signature_session_controller()) pane_->signature_session_controller()->commit_current_signature();
  // A copy of the live document, unsaved page changes included, with the
  // placed covers, texts and signatures burned in; the open one stays as it is.
  pdf::Document copy = pane_->pdf_controller()->doc->duplicate();
  QList<QSize> raster_sizes;
  for (const PageItem& page : pane_->page_items) raster_sizes.append(pane_->pdf_controller()->raster_size(page.index));
  OverlayBurnResult result = apply_overlays_to_document(copy, pane_->scene(), pane_->annotation_page_rects(), raster_sizes);
  if (burned) *burned = result.burned;
  return copy;
}

QString TolvanDocsApp::_appendix_case_id() const {
  const std::optional<ActiveCase> active = _active_case();
  return active && active->service ? active->workspace_id : QString();
}

CaseFileProvider TolvanDocsApp::_appendix_case_files() const {
  const std::optional<ActiveCase> active = _active_case();
  if (!active || active->workspace_id.isEmpty() || !active->service) return {};
  const std::shared_ptr<sw::WorkspaceService> service = active->service;
  return [service](const QString& case_id) {
    QList<AppendixCaseFile> files;
    for (const sw::CaseAttachmentEntry& e : sw::CaseIndexProvider(*service).list_for_case(case_id))
      files.append({e.display_name, e.path, e.mime_kind});
    return files;
  };
}
