// The pane's document tools: compression (a compressed copy of the open
// document's file at a path the user picks; the pane keeps its document),
// printing, and the signatures (placing from an image, removing the live
// one, the signatures menu, the ink colour of the selected signature).
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>

#include "controllers/pdf_compression_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/signature/session_controller.h"
#include "core/app/window/document_pane.h"
#include "core/ui/display_text.h"
#include "core/ui/error_texts.h"
#include "pdf/source.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "views/vesk_signature_item.h"
#include "workers/pdf_compression_worker.h"

namespace {

// brief.pdf -> brief_compressed.pdf in the same folder.
QString proposed_output(const QString& path) {
  const QFileInfo info(path);
  const QString suffix = info.suffix();
  const QString stem = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
  return info.dir().filePath(stem + QStringLiteral("_compressed") +
                             (suffix.isEmpty() ? QString() : "." + suffix));
}

}  // namespace

// ---------------------------------------------------------------- compression

bool DocumentPane::save_before_compressing_over(const QString& input, const QString& output) {
  const pdf::FileStat in = pdf::FileStat::of(input);
  const pdf::FileStat out = pdf::FileStat::of(output);
  if (!pdf_controller_ || !pdf_controller_->has_changes() || !in.valid() || !out.valid() ||
      in.device != out.device || in.inode != out.inode)
    return true;
  // The copy is made from the file: changes not saved would stay on the
  // document as it was read, and the next save would write them over the
  // compressed file whole.
  platform::MessageRequest request;
  request.parent = host_.pane_window();
  request.icon = platform::MessageIcon::Warning;
  request.title = t("Compress PDF");
  const QString text = t("Compress unsaved changes text");
  request.text = ui_text::read_as(
      QString(text).replace(QStringLiteral("{file}"), ui_text::isolate_name(QFileInfo(input).fileName())),
      ui_text::reading_direction(text));
  request.custom_buttons = {{t("Save and compress"), platform::ButtonRole::Accept}};
  request.buttons = unsigned(platform::StdButton::Cancel);
  request.escape_button = platform::StdButton::Cancel;
  request.default_custom = 0;
  if (platform::prompter().message(request).custom != 0) return false;
  return save_pdf(std::nullopt, false) && !pdf_controller_->has_changes();
}

void DocumentPane::show_compress_pdf_dialog() {
  platform::guarded("COMPRESS", [this] {
    QWidget* parent = host_.pane_window();
    const QString input = pdf_controller_ ? pdf_controller_->current_file_path() : QString();
    if (input.isEmpty()) {
      platform::prompter().information(parent, t("Compress PDF"), t("Open a PDF document first."));
      return;
    }
    platform::FileRequest request;
    request.parent = parent;
    request.caption = t("Compress PDF");
    request.directory = proposed_output(input);
    request.filter = QStringLiteral("PDF Files (*.pdf)");
    const QString output = platform::prompter().save_file(request);
    if (output.isEmpty()) return;
    if (!save_before_compressing_over(input, output)) return;

    if (!compression_controller_)
      compression_controller_ =
          new PDFCompressionController(parent, [this](const QString& key) { return t(key); });
    // The output named as the open document's own file (replacing it was agreed
    // in the file dialog): once the run ends, the window takes its write as its own.
    const pdf::FileStat in = pdf::FileStat::of(input);
    const pdf::FileStat out = pdf::FileStat::of(output);
    compressing_over_open_file_.reset();
    if (in.valid() && out.valid() && in.device == out.device && in.inode == out.inode) {
      compressing_over_open_file_ = CompressionOverOpenFile{input, pdf_controller_->document_serial()};
      connect(compression_controller_, &PDFCompressionController::finished, this,
              &DocumentPane::compression_finished, Qt::UniqueConnection);
      connect(compression_controller_, &PDFCompressionController::error, this,
              &DocumentPane::compression_failed, Qt::UniqueConnection);
    }
    try {
      compression_controller_->start_compression(input, output);
      // No run (the options dialog was cancelled): nothing will end.
      if (!compression_controller_->thread) compressing_over_open_file_.reset();
    } catch (const std::exception& e) {
      compressing_over_open_file_.reset();
      platform::log("COMPRESS", "start failed: " + error_text(e));
      const bool running = error_text(e) == QLatin1String("A compression operation is already running.");
      compression_controller_->show_failure(
          running ? QStringLiteral("A compression operation is already running.")
                  : compression_failure_key(e),
          running ? QString()
                  : ui_text::reason_text(error_text(e), [this](const QString& key) { return t(key); }));
    }
  });
}

void DocumentPane::compression_finished(const CompressionResult& result) {
  platform::guarded("COMPRESS", [&] { after_compression_over_open_file(&result); });
}

void DocumentPane::compression_failed() {
  // A run with a target size may have put an earlier pass in place before it failed.
  platform::guarded("COMPRESS", [&] { after_compression_over_open_file(nullptr); });
}

void DocumentPane::after_compression_over_open_file(const CompressionResult* result) {
  const std::optional<CompressionOverOpenFile> run = std::exchange(compressing_over_open_file_, std::nullopt);
  PDFController* ctl = pdf_controller_;
  if (!run || !ctl || !ctl->has_document() || ctl->document_serial() != run->serial ||
      ctl->current_file_path() != run->path)
    return;
  // Nothing written over it (the original was kept), or not what the run wrote:
  // the file's watch tells as for any other change.
  if (!ctl->file_stamp().changed_on_disk(run->path)) return;
  if (result && QFileInfo(run->path).size() != result->compressed_size) return;
  if (ctl->has_changes()) {
    // Changes not saved yet stay shown, on the document as it was read (they
    // were never part of the compressed copy); a save writes them over it.
    ctl->restamp_file();
    return;
  }
  // The window shows the compressed document, read from its new bytes.
  open_document_in_place(run->path);
}

// ---------------------------------------------------------------- printing

void DocumentPane::print_current_document() {
  if (print_controller_) print_controller_->print_current_document();
}

// ---------------------------------------------------------------- signatures

void DocumentPane::add_signature_from_image() {
  if (signature_session_controller_) signature_session_controller_->select_image();
}

void DocumentPane::remove_current_signature() {
  if (signature_session_controller_) signature_session_controller_->remove_current_signature();
}

void DocumentPane::refresh_signatures_menu() {
  if (signature_session_controller_) signature_session_controller_->refresh_signatures_menu();
}

VeskSignatureItem* DocumentPane::selected_signature_item() const {
  if (!scene_) return nullptr;
  for (QGraphicsItem* item : scene_->selectedItems())
    if (item->type() == VeskSignatureItem::Type) return static_cast<VeskSignatureItem*>(item);
  auto* live = qobject_cast<VeskSignatureItem*>(current_signature_item_.data());
  return live && live->scene() == scene_ ? live : nullptr;
}

void DocumentPane::color_selected_signature() {
  VeskSignatureItem* target = selected_signature_item();
  if (!target) {
    show_success_message(t(QStringLiteral("Please select a signature first")));
    return;
  }
  if (target->pick_stroke_color(host_.pane_window())) {
    if (pdf_controller_) pdf_controller_->set_changed(true);
    show_success_message(t(QStringLiteral("Signature color applied")));
  }
}

void DocumentPane::reset_selected_signature_color() {
  VeskSignatureItem* target = selected_signature_item();
  if (!target) {
    show_success_message(t(QStringLiteral("Please select a signature first")));
    return;
  }
  if (!target->has_custom_stroke_color()) return;
  if (target->reset_stroke_color() && pdf_controller_) pdf_controller_->set_changed(true);
}

// Enter commits the placed signature.
bool DocumentPane::commit_live_signature_on_enter() {
  if (!signature_session_controller_ || !live_signature()) return false;
  platform::guarded("SIGNATURE", [this] { signature_session_controller_->commit_current_signature(); });
  return true;
}
