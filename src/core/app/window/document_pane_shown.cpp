// The shown document as the case panel and the tag badges read it: the pane's
// live state, read at each call.
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/window/document_pane.h"

namespace {

// Answers questions about the shown document by asking the pane for its PDF controller, page view
// or page undo stack inside the method called, so a replaced controller is picked up on the next
// call. A missing controller gives an empty path, zero pages or no anchor instead of an error. The
// two page lookups are opposite directions of one mapping, and the viewport anchor is built on the
// one that leads back to the file.
class PaneShownDocument : public ShownDocument {
 public:
  explicit PaneShownDocument(const DocumentPane& pane) : pane_(pane) {}

  bool shows_document() const override;
  bool has_document_controller() const override;
  QString current_path() const override;
  QString original_path() const override;
  int page_count() const override;
  std::optional<Anchor> viewport_anchor() const override;
  std::optional<int> shown_page_of_file_page(int file_index) const override;
  std::optional<int> file_page_of_shown_page(int shown_index) const override;

 private:
  // Held by reference, so the pane must outlive this object; the pane creates it and keeps it in
  // shown_document_.
  const DocumentPane& pane_;
};

bool PaneShownDocument::shows_document() const {
  // Both are needed: a loaded document that has no page items yet does not count as shown.
  return pane_.has_loaded_document() && !pane_.page_items.isEmpty();
}

bool PaneShownDocument::has_document_controller() const { return pane_.pdf_controller() != nullptr; }

QString PaneShownDocument::current_path() const {
  const PDFController* pdf = pane_.pdf_controller();
  return pdf ? pdf->current_file_path() : QString();
}

QString PaneShownDocument::original_path() const {
  const PDFController* pdf = pane_.pdf_controller();
  return pdf ? pdf->original_file_path() : QString();
}

int PaneShownDocument::page_count() const {
  const PDFController* pdf = pane_.pdf_controller();
  return pdf ? pdf->page_count() : 0;
}

std::optional<ShownDocument::Anchor> PaneShownDocument::viewport_anchor() const {
  PageViewController* view = pane_.page_view_controller();
  if (!view) return std::nullopt;
  const auto [page, x, y] = view->get_viewport_tag_anchor();
  // Tags are kept for the saved file's pages: the page shown is taken back
  // through the page changes not saved yet.
  const std::optional<int> in_file = file_page_of_shown_page(page - 1);
  // The view counts pages from 1, the lookup from 0. With page 3 in view, index 2 is looked up; if
  // that was index 1 in the file, the anchor says page 2 and true. A page with no place in the
  // file keeps its shown number, 3, and the flag is false.
  return Anchor{in_file ? *in_file + 1 : page, x, y, in_file.has_value()};
}

std::optional<int> PaneShownDocument::shown_page_of_file_page(int file_index) const {
  const PageUndoStack* history = pane_.page_undo_stack();
  // Without a page map the file's pages and the shown pages are taken as the same, so the index
  // comes back as given, with no range check.
  if (!history || !history->file_pages()) return file_index;
  return (*history->file_pages())(file_index);
}

std::optional<int> PaneShownDocument::file_page_of_shown_page(int shown_index) const {
  const PageUndoStack* history = pane_.page_undo_stack();
  if (!history || !history->file_pages()) return shown_index;
  // The stored map leads from file page to shown page, so this direction needs its inverse.
  return history->file_pages()->inverse()(shown_index);
}

}  // namespace

const ShownDocument& DocumentPane::shown_document() const {
  // Built on the first call and reused afterwards.
  if (!shown_document_) shown_document_ = std::make_unique<PaneShownDocument>(*this);
  return *shown_document_;
}
