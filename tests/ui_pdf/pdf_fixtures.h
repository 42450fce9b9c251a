#pragma once
// Small generated documents for the page-view tests.
#include <QSizeF>
#include <QString>
#include <vector>

#include "pdf/document.h"

namespace fixtures {

// One page per size, each with a black bar and its page number written on it,
// saved to path.
inline void write_pdf(const QString& path, const std::vector<QSizeF>& sizes) {
  pdf::Document d = pdf::Document::new_document();
  for (size_t i = 0; i < sizes.size(); ++i) {
    const int p = d.new_page(-1, sizes[i]);
    d.draw_rect(p, QRectF(20, 20, sizes[i].width() - 40, 30), Qt::black);
    d.insert_text(p, QPointF(40, 120), QStringLiteral("Page %1").arg(i + 1), 24);
  }
  d.save_to_path(path);
}

inline void write_pdf(const QString& path, int pages, QSizeF size = QSizeF(595, 842)) {
  write_pdf(path, std::vector<QSizeF>(static_cast<size_t>(pages), size));
}

}  // namespace fixtures
