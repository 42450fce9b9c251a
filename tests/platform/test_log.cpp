/*
 * Checks the exact bytes a log call puts on stderr: the tag in brackets, a space, the text and one
 * newline, even when the text is empty. A failure caught by guarded() must come out in that same
 * form.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/guarded.h"
#include "platform/log.h"

namespace {

TEST(ConsoleLog, OneWholeTaggedLinePerCall) {
  struct Case {
    const char* tag;
    QString text;
    std::string line;
  };
  const Case cases[] = {
      {"COMPRESS", QStringLiteral("options=level 2"), "[COMPRESS] options=level 2\n"},
      {"I18N", QStringLiteral("missing table ar"), "[I18N] missing table ar\n"},
      {"CASE-IMPORT", QString::fromUtf8("תיק \xd8\xb9"), "[CASE-IMPORT] תיק \xd8\xb9\n"},
      {"PDF", QString(), "[PDF] \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    testing::internal::CaptureStderr();
    platform::log(c.tag, c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST(ConsoleLog, GuardedFailuresUseTheSameLine) {
  testing::internal::CaptureStderr();
  // The exception stops inside guarded(): the caller gets false, and what() becomes the logged
  // text.
  EXPECT_FALSE(platform::guarded("SAVE", [] { throw std::runtime_error("disk full"); }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[SAVE] disk full\n");
}

}  // namespace
