#pragma once
#include <QColor>
#include <QPixmap>

// A new pixmap in which every visible pixel takes the ink colour and keeps the
// source's alpha (times the ink's alpha). A null pixmap comes back unchanged, an
// invalid colour gives a copy, an ink with alpha 0 is made fully opaque.
QPixmap tint_signature_pixmap(const QPixmap& source, const QColor& ink);
