/*
 * Runs real child processes, mostly small /bin/sh scripts, through SystemProcessRunner and checks
 * the result: status, exit code, captured output and error text. Several tests start a background
 * sleep, read its pid from the child's output or a file, and poll /proc until it is gone, which
 * proves that a run takes down its descendants and not just its direct child. The last test covers
 * RecordingProcessRunner, which answers from prepared results and starts nothing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <csignal>
#include <thread>

#include "platform/process_runner.h"
#include "support/fake_programs.h"
#include "support/temp_folder.h"

using namespace platform;
using testsupport::TempFolder;

namespace {

// After -c and the script, sh takes the next argument as $0. The literal sh fills that slot, so
// args begin at $1 and "$@" holds exactly them.
ProcessRequest shell(const QString& script, QStringList args = {}, int timeout_ms = 10000) {
  ProcessRequest r;
  r.program = QStringLiteral("/bin/sh");
  r.arguments = QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args;
  r.timeout_ms = timeout_ms;
  return r;
}

// A missing stat file means the pid is gone. The program name stands in parentheses and may itself
// contain spaces or a closing parenthesis, so the search runs from the end: in "123 (sleep) Z 1"
// the state letter sits two characters past the last one.
bool process_gone(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && text.mid(close + 2, 1) == "Z";  // a zombie has ended
}

}  // namespace

TEST(ProcessRunner, PassesArgumentsVerbatimAndCapturesBothChannels) {
  SystemProcessRunner runner;
  // Values that would change if a shell parsed them again: a space, a substitution, a command
  // separator, and an empty string that must still arrive as an argument.
  const QStringList tricky{QStringLiteral("a b"), QStringLiteral("$(echo hi)"), QStringLiteral("; rm -rf x"),
                           QString(), QStringLiteral("שלום")};
  const ProcessResult r =
      runner.run(shell(QStringLiteral("for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo oops >&2; exit 3"), tricky));
  EXPECT_EQ(r.status, ProcessResult::Status::Finished);
  // A non-zero exit still counts as finished; ok() is the stricter test and fails for exit code 3.
  EXPECT_TRUE(r.finished());
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(QString::fromUtf8(r.standard_output), QStringLiteral("[a b][$(echo hi)][; rm -rf x][][שלום]"));
  EXPECT_EQ(r.standard_error, QByteArray("oops\n"));
  EXPECT_EQ(r.program_path, QStringLiteral("/bin/sh"));
}

TEST(ProcessRunner, FeedsInputEnvironmentAndWorkingFolder) {
  TempFolder dir;
  SystemProcessRunner runner;
  // cat ends only at end of input, so this also proves that the runner closes the child's stdin
  // once the text is written. pwd -P prints the path with links resolved, hence canonicalPath() in
  // the expectation.
  ProcessRequest r = shell(QStringLiteral("cat; printf '|%s|%s|' \"$TOLVAN_X\" \"$(pwd -P)\""));
  r.standard_input = "from stdin";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TOLVAN_X"), QStringLiteral("value"));
  r.environment = env;
  r.working_directory = dir.path();
  const ProcessResult out = runner.run(r);
  ASSERT_TRUE(out.ok()) << out.error.toStdString();
  EXPECT_EQ(QString::fromUtf8(out.standard_output),
            QStringLiteral("from stdin|value|%1|").arg(QDir(dir.path()).canonicalPath()));
}

TEST(ProcessRunner, LargeOutputDoesNotBlockTheChild) {
  SystemProcessRunner runner;
  // Both amounts far exceed a pipe's buffer, usually 64 KiB on Linux. A runner that read only
  // after the exit, or drained one channel alone, would leave the child stuck in a write.
  const ProcessResult r = runner.run(shell(QStringLiteral("head -c 3000000 /dev/zero; head -c 200000 /dev/zero >&2")));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.standard_output.size(), 3000000);
  EXPECT_EQ(r.standard_error.size(), 200000);
}

TEST(ProcessRunner, ReportsMissingAndUnstartablePrograms) {
  TempFolder dir;
  SystemProcessRunner runner;
  ProcessRequest r;
  r.program = QStringLiteral("tolvan-no-such-program");
  ProcessResult out = runner.run(r);
  EXPECT_EQ(out.status, ProcessResult::Status::NotFound);
  EXPECT_TRUE(out.error.contains(QStringLiteral("tolvan-no-such-program")));
  EXPECT_EQ(runner.find_program(QStringLiteral("tolvan-no-such-program")), QString());

  // A file that is not executable is not a program.
  r.program = dir.write(QStringLiteral("plain.sh"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(runner.run(r).status, ProcessResult::Status::NotFound);

  // An executable that cannot be exec'd (no interpreter line, binary junk).
  const QString junk = dir.write(QStringLiteral("junk"), QByteArray("\x7f" "ELF\x01\x02garbage", 12));
  // The executable bit gets the file past the lookup that turned plain.sh away, so the failure
  // comes from the start itself.
  QFile::setPermissions(junk, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
  r.program = junk;
  out = runner.run(r);
  EXPECT_FALSE(out.ok());
  // The exact failure status is left open; what matters is that a failed start is not waited on
  // until the limit and reported as a time-out.
  EXPECT_NE(out.status, ProcessResult::Status::TimedOut);
}

TEST(ProcessRunner, TimeOutKillsTheChildAndWhatItStarted) {
  SystemProcessRunner runner;
  QElapsedTimer timer;
  timer.start();
  // The shell starts a helper in the background and waits on it, as soffice does.
  const ProcessResult r = runner.run(shell(QStringLiteral("sleep 30 & echo $!; wait"), {}, 300));
  // Five seconds lies between the 300 ms limit and the 30 s sleep, so this passes only if the run
  // was cut short, with slack for a slow machine.
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(r.status, ProcessResult::Status::TimedOut);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.error.contains(QStringLiteral("timed out")));
  bool ok = false;
  // The script prints the sleep's pid before it blocks in wait, so output captured before the
  // time-out has to survive in the result.
  const qint64 helper = r.standard_output.trimmed().toLongLong(&ok);
  ASSERT_TRUE(ok) << r.standard_output.constData();
  // A killed process does not vanish at once, so the helper is polled for up to three seconds
  // instead of being checked once.
  QElapsedTimer wait;
  wait.start();
  while (!process_gone(helper) && wait.elapsed() < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(process_gone(helper)) << "the background helper survived the time-out";
}

TEST(ProcessRunner, AStopRequestEndsTheChildAndWhatItStartedWithoutALimit) {
  SystemProcessRunner runner;
  QElapsedTimer timer;
  timer.start();
  // With -1 there is no time limit, so only the stop request can end this run before the sleep
  // does.
  ProcessRequest request = shell(QStringLiteral("sleep 30 & echo $!; wait"), {}, -1);
  // This is false at the start and turns true after 200 ms, so the runner has to keep asking while
  // it waits. The timer is captured by reference and must outlive the run.
  request.cancelled = [&timer] { return timer.elapsed() > 200; };
  const ProcessResult r = runner.run(request);
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(r.status, ProcessResult::Status::Cancelled);
  EXPECT_FALSE(r.ok());
  bool ok = false;
  const qint64 helper = r.standard_output.trimmed().toLongLong(&ok);
  ASSERT_TRUE(ok) << r.standard_output.constData();
  QElapsedTimer wait;
  wait.start();
  while (!process_gone(helper) && wait.elapsed() < 3000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(process_gone(helper)) << "the background helper survived the stop";

  // A run that is never asked to stop ends as usual.
  ProcessRequest quick = shell(QStringLiteral("echo done"));
  quick.cancelled = [] { return false; };
  const ProcessResult done = runner.run(quick);
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(done.standard_output.trimmed(), QByteArray("done"));
}

// Killed mid-run (mid-compression, mid-conversion), the program takes its child
// along, and what the child started: the child must not go on writing a hidden
// copy beside the document, and a launcher's program (soffice's soffice.bin) must
// not outlive it.
TEST(ProcessRunner, TheChildAndWhatItStartedEndWhenTheProgramIsKilled) {
  struct Case {
    const char* name;
    const char* script;  // writes the pid of the process that must end to "$1"
  };
  // Each script writes its pid to a .part file and renames it, so the waiting test never reads an
  // empty or partial number. In the first row exec keeps the shell's pid, so $$ names the sleep
  // itself; in the second $! names the sleep while the shell stays on as its launcher.
  const Case cases[] = {
      {"the child itself", "echo $$ > \"$1.part\" && mv \"$1.part\" \"$1\" && exec sleep 30"},
      {"a program its launcher started", "sleep 30 & echo $! > \"$1.part\" && mv \"$1.part\" \"$1\"; wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const QString pid_file = dir.file(QStringLiteral("child.pid"));
    // The runner has to live in a separate process, since the test kills its owner. SIGKILL lets
    // no handler or destructor run, so the child's end cannot depend on cleanup code in that
    // program.
    QProcess program;
    program.start(QStringLiteral(TOLVAN_RUN_PROBE),
                  {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLatin1(c.script),
                   QStringLiteral("sh"), pid_file});
    ASSERT_TRUE(program.waitForStarted(5000));
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(pid_file) && wait.elapsed() < 10000)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QFile file(pid_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the child never started";
    bool ok = false;
    const qint64 child = file.readAll().trimmed().toLongLong(&ok);
    ASSERT_TRUE(ok);

    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    program.waitForFinished(5000);
    wait.restart();
    while (!process_gone(child) && wait.elapsed() < 3000)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(process_gone(child)) << "it outlived the program";
    // After a failed check the leftover sleep is ended here, so that it does not linger for its
    // full 30 s.
    if (!process_gone(child)) ::kill(static_cast<pid_t>(child), SIGKILL);
  }
}

// A run that ends leaves nothing of its own running either.
TEST(ProcessRunner, WhatAFinishedChildLeftRunningEndsWithTheRun) {
  SystemProcessRunner runner;
  // The sleep's output goes to /dev/null so that it does not hold the runner's pipes open. The
  // shell exits at once and the run must still report success, although a descendant was alive at
  // that moment.
  const ProcessResult r = runner.run(shell(QStringLiteral("sleep 30 >/dev/null 2>&1 & echo $!")));
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  bool ok = false;
  const qint64 helper = r.standard_output.trimmed().toLongLong(&ok);
  ASSERT_TRUE(ok) << r.standard_output.constData();
  QElapsedTimer wait;
  wait.start();
  while (!process_gone(helper) && wait.elapsed() < 3000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(process_gone(helper)) << "the background helper outlived the run";
  if (!process_gone(helper)) ::kill(static_cast<pid_t>(helper), SIGKILL);
}

TEST(ProcessRunner, CrashIsNotAnExitCode) {
  SystemProcessRunner runner;
  // The shell ends itself with a signal, so there is no exit code to report, and the status has to
  // say so.
  const ProcessResult r = runner.run(shell(QStringLiteral("kill -SEGV $$")));
  EXPECT_EQ(r.status, ProcessResult::Status::Crashed);
  EXPECT_FALSE(r.ok());
}

TEST(ProcessRunner, FindsProgramsOnTheGivenSearchPath) {
  TempFolder dir;
  const QString gs = testsupport::make_fake_gs(dir.path());
  // The folders given here replace the system search path instead of adding to it; a full path to
  // a program is still accepted as it is.
  SystemProcessRunner runner({dir.path()});
  EXPECT_EQ(runner.find_program(QStringLiteral("gs")), gs);
  EXPECT_EQ(runner.find_program(gs), gs);
  EXPECT_EQ(runner.find_program(QStringLiteral("sh")), QString());  // only the given folders
}

// Lookup and run answers are registered separately: soffice has an answer for run() but was not
// added as a program, so find_program() returns nothing for it. An answer can be a fixed result or
// a function of the request.
TEST(ProcessRunner, RecordingRunnerAnswersFromItsScript) {
  RecordingProcessRunner runner;
  runner.add_program(QStringLiteral("gs"), QStringLiteral("/opt/gs/bin/gs"));
  runner.on_run(QStringLiteral("gs"), RecordingProcessRunner::exited(1, "", "bad pdf"));
  runner.on_run(QStringLiteral("soffice"), [](const ProcessRequest& r) {
    return RecordingProcessRunner::exited(0, r.arguments.join(QLatin1Char(',')).toUtf8());
  });
  EXPECT_EQ(runner.find_program(QStringLiteral("gs")), QStringLiteral("/opt/gs/bin/gs"));
  EXPECT_EQ(runner.find_program(QStringLiteral("/opt/gs/bin/gs")), QStringLiteral("/opt/gs/bin/gs"));
  EXPECT_EQ(runner.find_program(QStringLiteral("soffice")), QString());

  // One request object is altered and reused for three runs. The first recorded entry must still
  // show -q afterwards, so the runner has to keep its own copy.
  ProcessRequest r;
  r.program = QStringLiteral("gs");
  r.arguments = QStringList{QStringLiteral("-q")};
  EXPECT_EQ(runner.run(r).standard_error, QByteArray("bad pdf"));
  r.program = QStringLiteral("soffice");
  r.arguments = QStringList{QStringLiteral("a"), QStringLiteral("b")};
  EXPECT_EQ(runner.run(r).standard_output, QByteArray("a,b"));
  // A program without an answer yields NotFound, yet the attempt is still recorded, which makes
  // three runs.
  r.program = QStringLiteral("xattr");
  EXPECT_EQ(runner.run(r).status, ProcessResult::Status::NotFound);
  ASSERT_EQ(runner.runs().size(), 3u);
  EXPECT_EQ(runner.runs()[0].arguments, QStringList{QStringLiteral("-q")});

  // Detached starts are recorded in a list of their own, apart from runs().
  EXPECT_TRUE(runner.start_detached(QStringLiteral("xdg-open"), {QStringLiteral("/tmp/a.pdf")}));
  ASSERT_EQ(runner.detached().size(), 1u);
  EXPECT_EQ(runner.detached()[0].arguments, QStringList{QStringLiteral("/tmp/a.pdf")});
}
