/*
 * Lays the text out as one line in the given direction and reads each piece's place from the
 * cursor.
 */
#include "rtl_layout.h"

#include <QTextLayout>
#include <QTextOption>

namespace testsupport {

QList<qreal> rtl_screen_x(const QString& text, const QFont& font, const QStringList& pieces,
                          Qt::LayoutDirection direction) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(2000);
  layout.endLayout();
  QList<qreal> xs;
  for (const QString& piece : pieces) {
    const qsizetype at = text.indexOf(piece);
    // A piece found at index 4 is measured at cursor position 5; a repeated piece gives its first
    // occurrence.
    xs << (at < 0 ? -1 : line.cursorToX(int(at + 1)));
  }
  return xs;
}

}  // namespace testsupport
