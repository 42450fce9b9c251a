#include "pdf_builder.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace testpdf {

PdfBuilder& PdfBuilder::page(const PageSpec& spec) {
  pages_.push_back(spec);
  return *this;
}

PdfBuilder& PdfBuilder::labelled_page(const QString& label, QSizeF size) {
  PageSpec spec;
  spec.size = size;
  spec.lines = {label};
  return page(spec);
}

PdfBuilder& PdfBuilder::numbered_pages(int n) {
  for (int i = 1; i <= n; ++i) labelled_page(QStringLiteral("Page %1").arg(i));
  return *this;
}

namespace {

QByteArray tiny_paths_ops(int count, QSizeF size, QPointF origin) {
  QByteArray ops = "0 0 1 rg\n";
  ops.reserve(count * 24);
  const int per_row = std::max(1, static_cast<int>(size.width()));
  for (int i = 0; i < count; ++i) {
    const double x = origin.x() + (i % per_row) * 1.0;
    const double y = origin.y() + std::fmod((i / per_row) * 1.0, size.height());
    ops += QByteArray::number(x, 'f', 1) + ' ' + QByteArray::number(y, 'f', 1) + " 0.5 0.5 re f\n";
  }
  return ops;
}

}  // namespace

pdf::Document PdfBuilder::document() const {
  pdf::Document doc = pdf::Document::new_document();
  for (const PageSpec& spec : pages_) {
    const int index = doc.new_page(-1, spec.size);
    if (!spec.mediabox_origin.isNull()) doc.set_page_mediabox(index, QRectF(spec.mediabox_origin, spec.size));
    if (spec.rotate) doc.set_page_rotation(index, spec.rotate);
    if (spec.black_background) {
      const QPointF o = spec.mediabox_origin;
      doc.append_raw_content(index, "0 0 0 rg " + QByteArray::number(o.x()) + ' ' +
                                        QByteArray::number(o.y()) + ' ' +
                                        QByteArray::number(spec.size.width()) + ' ' +
                                        QByteArray::number(spec.size.height()) + " re f");
    }
    if (spec.tiny_paths > 0)
      doc.append_raw_content(index, tiny_paths_ops(spec.tiny_paths, spec.size, spec.mediabox_origin));
    if (spec.yellow_rect) doc.draw_rect(index, *spec.yellow_rect, QColor(255, 242, 0));
    for (int i = 0; i < spec.lines.size(); ++i)
      doc.insert_text(index, line_origin(i), spec.lines[i], kFontSize);
  }
  return doc;
}

QByteArray PdfBuilder::bytes(const pdf::SaveOptions& options) const {
  return document().save_to_bytes(options);
}

QString PdfBuilder::write(const QString& path, const pdf::SaveOptions& options) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes(options)) < 0)
    qFatal("cannot write test PDF %s", qPrintable(path));
  return path;
}

QByteArray password_protected_pdf(const QString& password) {
  pdf::SaveOptions options;
  options.user_password = password;
  options.owner_password = password + QStringLiteral("-owner");
  return PdfBuilder().labelled_page(QStringLiteral("Secret page")).bytes(options);
}

QByteArray zero_page_pdf() { return pdf::Document::new_document().save_to_bytes(); }

QByteArray corrupt_pdf_bytes() {
  QByteArray bytes = "%PDF-1.7\n";
  for (int i = 0; i < 64; ++i) bytes += "\x01\x02garbage(((<<>>]]\n";
  return bytes;
}

}  // namespace testpdf
