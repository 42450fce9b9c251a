// The pane's appendix bundles: the toolbar's appendices button opens the
// appendix dialog with what the user composed earlier for the open document,
// asks for confirmation, and has the bundle builder add the bundle to a copy
// of the live document with the placed items burned in. Only a complete build
// replaces the document; the burned items then leave the page view, as after
// a save.
#include <QEventLoop>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>

#include "controllers/appendix_controller.h"
#include "controllers/pdf/overlay_burn_in.h"
#include "controllers/pdf_controller.h"
#include "controllers/signature/session_controller.h"
#include "core/account/usage_events.h"
#include "core/app/window/document_pane.h"
#include "pdf/document.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "views/dialogs/appendix_dialog.h"

namespace {

// The window's plain sheet for the dialog: white with black text and framed controls.
const char* const kPlainDialogSheet =
    "QDialog{background:white;color:black;}"
    "QLabel,QCheckBox,QRadioButton,QPushButton,QLineEdit,QTextEdit,QComboBox,QSpinBox,QListWidget,"
    "QTableWidget"
    "{background:white;color:black;border:1px solid black;}"
    "QPushButton{padding:6px;}";

// How often the window looks at a build in the background.
constexpr int kAppendixPollMs = 30;

}  // namespace

void DocumentPane::reset_appendix_state() {
  appendix_items_.clear();
  appendix_settings_ = AppendixSettings{};
}

void DocumentPane::create_appendices(std::optional<QList<AppendixItem>> draft_items) {
  platform::guarded("APPENDIX", [&] { create_appendices_now(std::move(draft_items)); });
}

void DocumentPane::create_appendices_now(std::optional<QList<AppendixItem>> draft_items) {
  QWidget* parent = host_.pane_window();
  if (!pdf_controller_ || !pdf_controller_->has_document()) {
    platform::prompter().warning(parent, t("Notice"), t("You must open a PDF file first"));
    return;
  }
  const QList<AppendixItem> kept_items = appendix_items_;
  const AppendixSettings kept_settings = appendix_settings_;
  if (draft_items) appendix_items_ = *draft_items;

  AppendixDialogOptions options;
  options.document_pages = pdf_controller_->page_count();
  if (options.document_pages > 0)
    options.first_page_height = pdf_controller_->document()->page_size(0).height();
  options.case_id = host_.pane_case_id();
  options.case_files = host_.pane_case_files();
  options.default_folder = default_work_folder();
  options.translate = [](const QString& key) { return translation_manager.translate(key); };
  AppendixDialog dialog(parent, appendix_items_, options);
  dialog.setStyleSheet(QString::fromLatin1(kPlainDialogSheet));
  const bool accepted = platform::prompter().exec_dialog(&dialog) == QDialog::Accepted;

  const QList<AppendixItem> items = dialog.get_items();
  if (!items.isEmpty()) {
    appendix_items_ = items;
    appendix_settings_ = dialog.get_settings();
  } else if (!accepted && draft_items) {
    appendix_items_ = kept_items;
    appendix_settings_ = kept_settings;
  }
  if (!accepted) return;
  appendix_items_ = items;
  appendix_settings_ = dialog.get_settings();
  if (items.isEmpty()) {
    if (draft_items) {
      appendix_items_ = kept_items;
      appendix_settings_ = kept_settings;
    }
    platform::prompter().warning(parent, t("Notice"), t("At least one appendix must be added"));
    return;
  }

  const QString question = tn("Create appendices ask", items.size());
  if (platform::prompter().question(parent, t("Confirmation"), question) != platform::StdButton::Yes) return;

  try {
    QList<QPointer<QGraphicsObject>> burned;
    pdf::Document prepared = prepare_document_for_appendix_creation(&burned);
    AppendixController builder(pdf_controller_);
    const int count = build_appendices_in_background(builder, std::move(prepared));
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
    pdf_controller_->set_changed(true);
    page_view_controller_->cancel_progressive_pdf_load();
    reload_pages_after_change();
    page_view_controller_->update_thumbnails(QList<int>{});
    show_success_message(t("✓ Created") + QLatin1Char(' ') + QString::number(count) + QLatin1Char(' ') +
                         t("Appendices"));
  } catch (const AppendixBuildCancelled&) {
    // The user stopped it: the document and its placed items stay as they were.
  } catch (const std::exception& e) {
    platform::prompter().critical(parent, t("Error"), error_text(e));
  }
}

int DocumentPane::build_appendices_in_background(AppendixController& builder, pdf::Document prepared) {
  QWidget* parent = host_.pane_window();
  std::atomic<bool> cancel{false};
  std::atomic<int> done{0};
  std::atomic<int> steps{0};
  AppendixController::BuildControl control;
  control.cancel = &cancel;
  control.progress = [&done, &steps](int d, int n) {
    steps.store(n);
    done.store(d);
  };
  // Like numbering, a long build shows how far it is; here the window's
  // thread stays free, so Cancel answers at once.
  const auto wait = [&](const std::function<bool()>& finished) {
    QProgressDialog progress(t("Creating appendices..."), t("Cancel"), 0, 100, parent);
    progress.setObjectName(QStringLiteral("appendix_progress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(appendix_progress_delay_ms);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    connect(&progress, &QProgressDialog::canceled, &progress, [&] { cancel.store(true); });
    // Until the dialog shows (and its modality holds the window), input to the
    // window waits: nothing may change the document the bundle replaces.
    while (!finished() && !cancel.load()) {
      const bool shown = progress.isVisible();
      QEventLoop loop;
      QTimer poll;
      connect(&poll, &QTimer::timeout, &loop, [&] {
        if (progress.wasCanceled()) cancel.store(true);
        if (const int n = steps.load(); n > 0) progress.setValue(std::min(99, done.load() * 100 / n));
        if (finished() || cancel.load() || progress.isVisible() != shown) loop.quit();
      });
      poll.start(kAppendixPollMs);
      loop.exec(shown ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
  };
  return builder.create_appendix_document_in_background(appendix_items_, appendix_settings_,
                                                        std::move(prepared), control, wait);
}

pdf::Document DocumentPane::prepare_document_for_appendix_creation(QList<QPointer<QGraphicsObject>>* burned) {
  if (!pdf_controller_ || !pdf_controller_->has_document())
    throw ValueError(QStringLiteral("No open document"));
  if (signature_session_controller_) signature_session_controller_->commit_current_signature();
  // A copy of the live document, unsaved page changes included, with the
  // placed covers, texts and signatures burned in; the open one stays as it is.
  pdf::Document copy = pdf_controller_->document()->duplicate();
  QList<QSize> raster_sizes;
  for (const PageItem& page : page_items) raster_sizes.append(pdf_controller_->raster_size(page.index));
  OverlayBurnResult result = apply_overlays_to_document(copy, scene_, annotation_page_rects(), raster_sizes);
  if (burned) *burned = result.burned;
  return copy;
}
