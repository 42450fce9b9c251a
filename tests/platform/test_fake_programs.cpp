#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>

#include "support/fake_programs.h"
#include "platform/process_runner.h"
#include "support/temp_folder.h"

using namespace platform;
using namespace testsupport;

TEST(FakePrograms, SofficeWritesThePdfNamedAfterTheSourceAndRecordsItsRun) {
  TempFolder dir;
  const QString out = dir.mkdir(QStringLiteral("out"));
  FakeProgramSpec spec;
  spec.output_content = "%PDF-1.7 converted";
  spec.standard_output = "convert ok\n";
  spec.record_env = {QStringLiteral("LANG"), QStringLiteral("TOLVAN_UNSET_VAR")};
  const QString soffice = make_fake_soffice(dir.path(), spec);

  ProcessRequest r;
  r.program = soffice;
  r.arguments = QStringList{QStringLiteral("--headless"), QStringLiteral("--outdir"), out,
                            QStringLiteral("/docs/My Reply.v2.docx")};
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LANG"), QStringLiteral("he_IL.UTF-8"));
  // Removed in case the machine running the test has it set.
  env.remove(QStringLiteral("TOLVAN_UNSET_VAR"));
  r.environment = env;
  SystemProcessRunner runner;
  const ProcessResult result = runner.run(r);
  ASSERT_TRUE(result.ok()) << result.error.toStdString();
  EXPECT_EQ(result.standard_output, QByteArray("convert ok\n"));
  // Only the last suffix is replaced, so "My Reply.v2.docx" becomes "My Reply.v2.pdf", and the
  // space does not split the argument.
  EXPECT_EQ(dir.read(QStringLiteral("out/My Reply.v2.pdf")), QByteArray("%PDF-1.7 converted"));

  const auto runs = fake_program_runs(soffice);
  // Stops the test here if nothing was recorded, since runs[0] is read next.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].arguments, r.arguments);
  EXPECT_EQ(runs[0].environment.value(QStringLiteral("LANG")), std::optional<QString>(QStringLiteral("he_IL.UTF-8")));
  // A variable that was unset is recorded as a name without a value, so the name is checked first
  // to tell it from one not recorded.
  ASSERT_TRUE(runs[0].environment.contains(QStringLiteral("TOLVAN_UNSET_VAR")));
  EXPECT_FALSE(runs[0].environment.value(QStringLiteral("TOLVAN_UNSET_VAR")).has_value());
}

TEST(FakePrograms, GsFailsOrWritesAsConfigured) {
  TempFolder dir;
  FakeProgramSpec spec;
  spec.exit_code = 1;
  spec.standard_error = "Error: /syntaxerror\n";
  spec.write_output = false;
  const QString gs = make_fake_gs(dir.path(), spec);
  ProcessRequest r;
  r.program = gs;
  r.arguments = QStringList{QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-sOutputFile=") + dir.file("o.pdf"),
                            QStringLiteral("in.pdf")};
  SystemProcessRunner runner;
  ProcessResult result = runner.run(r);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.standard_error, QByteArray("Error: /syntaxerror\n"));
  EXPECT_FALSE(QFileInfo::exists(dir.file("o.pdf")));

  // The request still holds the first path, so this must replace the program in place. The record
  // outlives the replacement, which is why two runs are counted below.
  make_fake_gs(dir.path(), FakeProgramSpec{});
  result = runner.run(r);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(dir.read(QStringLiteral("o.pdf")), FakeProgramSpec{}.output_content);
  EXPECT_EQ(fake_program_runs(gs).size(), 2u);
}

TEST(FakePrograms, SlowProgramIsCutOffByTheTimeLimit) {
  TempFolder dir;
  FakeProgramSpec spec;
  spec.sleep_seconds = 20;
  ProcessRequest r;
  r.program = make_fake_soffice(dir.path(), spec);
  r.arguments = QStringList{QStringLiteral("--outdir"), dir.path(), QStringLiteral("a.docx")};
  r.timeout_ms = 250;
  QElapsedTimer timer;
  timer.start();
  const ProcessResult result = SystemProcessRunner().run(r);
  EXPECT_EQ(result.status, ProcessResult::Status::TimedOut);
  // Well under the 20 seconds of sleep, so the 250 ms limit ended the run and not the program
  // itself.
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_FALSE(QFileInfo::exists(dir.file("a.pdf")));
}
