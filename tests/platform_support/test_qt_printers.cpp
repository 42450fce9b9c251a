// Failure messages show Qt values as text and numbers.
#include <gtest/gtest.h>

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace {

TEST(QtPrinters, TextAndNumbersNotBytes) {
  EXPECT_EQ(testing::PrintToString(QString::fromUtf8("שלום, world")), "\"שלום, world\"");
  EXPECT_EQ(testing::PrintToString(QString()), "\"\"");
  EXPECT_EQ(testing::PrintToString(QPointF(0.1 + 0.2, -3)), "QPointF(0.30000000000000004, -3)");
  EXPECT_EQ(testing::PrintToString(QRectF(60, 2330, 160, 80.5)), "QRectF(60, 2330, 160 x 80.5)");
  // Inside the containers tests compare.
  EXPECT_EQ(testing::PrintToString(std::vector<QRectF>{QRectF(0, 0, 1, 2)}), "{ QRectF(0, 0, 1 x 2) }");
  EXPECT_EQ(testing::PrintToString(std::optional<QString>(QStringLiteral("a"))), "(\"a\")");
}

}  // namespace
