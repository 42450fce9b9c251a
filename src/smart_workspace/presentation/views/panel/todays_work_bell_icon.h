#pragma once
// The Today's Work bell, painted at run time: grey when there is nothing, red when
// there is work, white while the alert rings; a count badge ("9+" above 9).
#include <QImage>
#include <QString>

namespace bell_icon {

inline constexpr int SIDE = 120;

// "9+" for counts above 9, else the number; empty for 0 or less.
QString badge_label(int count);
// The glyph's colour: white ringing, else red when urgent, else grey.
QString body_color(bool urgent, bool ringing);
QImage paint(int count, bool urgent, bool ringing, int side = SIDE);

}  // namespace bell_icon
