#pragma once
// Where pieces of a text land on screen when it is drawn as one right-to-left line
// (or one left-to-right line, as a label does with a text that opens in Latin):
// the tests of file names and case numbers in right-to-left views compare these.
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

namespace testsupport {

// The x of each piece (-1 when it is not in the text), taken between its first two
// characters: inside its run, so not at a run's edge, where a cursor has two places.
QList<qreal> rtl_screen_x(const QString& text, const QFont& font, const QStringList& pieces,
                          Qt::LayoutDirection direction = Qt::RightToLeft);

}  // namespace testsupport
