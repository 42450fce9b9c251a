/*
 * Checks size texts: units step by 1024, plain bytes carry no decimals, and values beyond TB stay
 * in TB.
 */
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "utils/file_size.h"

TEST(FileSizeText, Table) {
  const qint64 k = 1024;
  // One byte under 1 MB is 1023.999 KB, which rounds to 1024.00 without moving up a unit.
  const std::vector<std::pair<qint64, QString>> cases = {
      {0, "0 B"},
      {1023, "1023 B"},
      {k, "1.00 KB"},
      {1536, "1.50 KB"},
      {k * k - 1, "1024.00 KB"},
      {k * k, "1.00 MB"},
      {k * k * k, "1.00 GB"},
      {k * k * k * k * k, "1024.00 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(utils::format_file_size(bytes), text) << bytes;
  EXPECT_THROW(utils::format_file_size(-1), ValueError);
  EXPECT_EQ(utils::format_signed_file_size(-512), "-512 B");
}
