#include "controllers/pdf_controller.h"
#include "pdf/document.h"
#include "utils/page_numbering.h"

void PDFController::add_page_numbers(const QString& position, int font_size, int format_index,
                                     int start_number, const std::function<void(int, int)>& progress) {
  if (!doc_ || !doc_->is_open()) return;
  // A copy without garbage collection keeps every object of the original as it is.
  pdf::SaveOptions as_is;
  as_is.garbage = 0;
  as_is.deflate = false;
  auto copy = std::make_unique<pdf::Document>(pdf::Document::open_bytes(doc_->save_to_bytes(as_is)));
  page_numbering::stamp(*copy, position, font_size, format_index, start_number, progress);
  doc_ = std::move(copy);
  set_changed(true);
}
