#pragma once
// The one way a Word document becomes a PDF for the window: LibreOffice runs
// on a worker thread while the window keeps painting behind a busy dialog
// whose Cancel ends it. Every caller that turns a Word file into pages (the
// open handlers, the router, Images to PDF, drops, attaching) goes through here.
#include <QString>
#include <functional>

class QWidget;

namespace word_conversion {

// What a conversion gave: the PDF, and the PDF of the Word file's own name that
// was kept as the user's when a new conversion had to go under a free name.
struct Converted {
  Converted(QString pdf_path = {}, QString kept = {}) : pdf(std::move(pdf_path)), kept_pdf(std::move(kept)) {}
  QString pdf;
  QString kept_pdf;
};

// Converts path and returns the PDF; runs on the worker thread. stop_requested
// answers true once the user pressed Cancel.
using Converter = std::function<Converted(const QString& path, const std::function<bool()>& stop_requested)>;

// LibreOffice through DocumentConverter (the PDF of the same name beside the file).
Converter default_converter();

// The PDF made from the Word document at path, converted off the calling
// thread while a modal busy dialog on parent shows label. Throws the
// converter's errors, a failed or timed-out conversion worded for the user (the
// file and the reason in the interface's language), and CancelledError when
// the user pressed Cancel. When the
// user's own PDF was kept and the conversion went beside it, the user is told
// once the questions open at that time are answered.
QString convert_in_background(QWidget* parent, const QString& path, const QString& label,
                              const QString& cancel_text, const Converter& converter = {});

}  // namespace word_conversion
