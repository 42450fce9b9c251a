#pragma once
// How failures print Qt values: as text and numbers, not as the bytes of the
// object. Every test source gets this header first (tests/CMakeLists.txt), so
// GoogleTest finds these overloads wherever it prints a QString, QPointF or QRectF.
#include <QLocale>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <ostream>

namespace testsupport::printing {

// The shortest digits that read back as the same double.
inline std::string number(double value) {
  return QString::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
}

}  // namespace testsupport::printing

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QPointF& point, std::ostream* out) {
  using testsupport::printing::number;
  *out << "QPointF(" << number(point.x()) << ", " << number(point.y()) << ')';
}

inline void PrintTo(const QRectF& rect, std::ostream* out) {
  using testsupport::printing::number;
  *out << "QRectF(" << number(rect.x()) << ", " << number(rect.y()) << ", " << number(rect.width()) << " x "
       << number(rect.height()) << ')';
}
