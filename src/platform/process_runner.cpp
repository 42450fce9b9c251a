#include "platform/process_runner.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>

namespace platform {

SystemProcessRunner::SystemProcessRunner(QStringList search_path) : search_path_(std::move(search_path)) {}

QString SystemProcessRunner::find_program(const QString& name) const {
  if (name.isEmpty()) return {};
  if (name.contains(QLatin1Char('/'))) {
    const QFileInfo info(name);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
  }
  return QStandardPaths::findExecutable(name, search_path_);
}

ProcessResult SystemProcessRunner::run(const ProcessRequest& request) {
  ProcessResult result;
  result.program_path = find_program(request.program);
  if (result.program_path.isEmpty()) {
    result.status = ProcessResult::Status::NotFound;
    result.error = QStringLiteral("Program not found: %1").arg(request.program);
    return result;
  }

  QProcess process;
  process.setProgram(result.program_path);
  process.setArguments(request.arguments);
  if (!request.working_directory.isEmpty()) process.setWorkingDirectory(request.working_directory);
  if (request.environment) process.setProcessEnvironment(*request.environment);
  // A group of its own: a time-out then ends the child's helpers too. The child
  // ends with this program: killed mid-run, it must not go on writing beside
  // the user's files (the signal comes when the thread that started it ends,
  // and this thread waits for the child). What the child starts (a launcher's
  // real program) gets no such signal: a watcher in the group, forked before the
  // child's program starts, ends the whole group once the pipe this run holds
  // open closes, at the run's end or when this program is killed.
  int watch[2] = {-1, -1};
  if (::pipe2(watch, O_CLOEXEC) != 0) watch[0] = watch[1] = -1;
  const int watch_read = watch[0];
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([parent, watch_read] {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the program ended before the signal was set
    if (watch_read > 0 && ::fork() == 0) {
      // Holds nothing of the child's but the pipe's reading end, so no reader
      // waits on it and the pipe closes when the run's end is closed.
      if (::close_range(0, watch_read - 1, 0) != 0 || ::close_range(watch_read + 1, ~0U, 0) != 0) {
        for (int fd = 0; fd < 1024; ++fd)
          if (fd != watch_read) ::close(fd);
      }
      char byte = 0;
      while (::read(watch_read, &byte, 1) < 0 && errno == EINTR) {
      }
      ::kill(0, SIGKILL);
      ::_exit(0);
    }
  });
  const auto close_watch = qScopeGuard([&watch] {
    for (const int fd : watch)
      if (fd >= 0) ::close(fd);
  });

  QElapsedTimer elapsed;
  elapsed.start();
  process.start(QIODevice::ReadWrite);
  if (!process.waitForStarted(request.timeout_ms < 0 ? -1 : std::max(request.timeout_ms, 1000))) {
    result.status = ProcessResult::Status::FailedToStart;
    result.error = process.errorString();
    return result;
  }
  const qint64 pid = process.processId();
  if (!request.standard_input.isEmpty()) process.write(request.standard_input);
  process.closeWriteChannel();

  bool timed_out = false;
  bool cancelled = false;
  // A caller that may stop the run is answered within a tenth of a second.
  const qint64 slice = request.cancelled ? 100 : 1000;
  while (process.state() != QProcess::NotRunning) {
    if (request.cancelled && request.cancelled()) {
      cancelled = true;
      break;
    }
    qint64 wait = slice;
    if (request.timeout_ms >= 0) {
      const qint64 left = request.timeout_ms - elapsed.elapsed();
      if (left <= 0) {
        timed_out = true;
        break;
      }
      wait = std::min(left, slice);
    }
    process.waitForFinished(static_cast<int>(wait));
  }
  if (timed_out || cancelled) {
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
    process.waitForFinished(5000);
  }
  if (cancelled) {
    result.status = ProcessResult::Status::Cancelled;
    result.error = QStringLiteral("%1 was stopped").arg(request.program);
  } else if (timed_out) {
    result.status = ProcessResult::Status::TimedOut;
    result.error = QStringLiteral("%1 timed out after %2 ms").arg(request.program).arg(request.timeout_ms);
  } else if (process.exitStatus() == QProcess::CrashExit) {
    result.status = ProcessResult::Status::Crashed;
    result.error = QStringLiteral("%1 crashed").arg(request.program);
  } else {
    result.status = ProcessResult::Status::Finished;
  }
  result.exit_code = process.exitCode();
  result.standard_output = process.readAllStandardOutput();
  result.standard_error = process.readAllStandardError();
  return result;
}

bool SystemProcessRunner::start_detached(const QString& program, const QStringList& arguments, QString* error) {
  const QString path = find_program(program);
  if (path.isEmpty()) {
    if (error) *error = QStringLiteral("Program not found: %1").arg(program);
    return false;
  }
  QProcess process;
  process.setProgram(path);
  process.setArguments(arguments);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  if (!process.startDetached()) {
    if (error) *error = process.errorString();
    return false;
  }
  return true;
}

void RecordingProcessRunner::add_program(const QString& name, const QString& path) {
  std::lock_guard lock(mutex_);
  programs_[name] = path.isEmpty() ? QStringLiteral("/usr/bin/") + name : path;
}

void RecordingProcessRunner::on_run(const QString& program, ProcessResult result) {
  on_run(program, [result](const ProcessRequest&) { return result; });
}

void RecordingProcessRunner::on_run(const QString& program, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[program] = std::move(handler);
}

ProcessResult RecordingProcessRunner::run(const ProcessRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    runs_.push_back(request);
    auto it = handlers_.find(request.program);
    if (it != handlers_.end()) handler = it->second;
  }
  if (handler) return handler(request);
  if (!find_program(request.program).isEmpty()) return exited(0);
  return not_found(request.program);
}

QString RecordingProcessRunner::find_program(const QString& name) const {
  std::lock_guard lock(mutex_);
  auto it = programs_.find(name);
  if (it != programs_.end()) return it->second;
  for (const auto& [n, path] : programs_)
    if (path == name) return path;
  return {};
}

bool RecordingProcessRunner::start_detached(const QString& program, const QStringList& arguments, QString* error) {
  std::lock_guard lock(mutex_);
  ProcessRequest request;
  request.program = program;
  request.arguments = arguments;
  detached_.push_back(request);
  if (!detached_ok_ && error) *error = QStringLiteral("Program not found: %1").arg(program);
  return detached_ok_;
}

std::vector<ProcessRequest> RecordingProcessRunner::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

std::vector<ProcessRequest> RecordingProcessRunner::detached() const {
  std::lock_guard lock(mutex_);
  return detached_;
}

ProcessResult RecordingProcessRunner::exited(int code, const QByteArray& out, const QByteArray& err) {
  ProcessResult r;
  r.status = ProcessResult::Status::Finished;
  r.exit_code = code;
  r.standard_output = out;
  r.standard_error = err;
  return r;
}

ProcessResult RecordingProcessRunner::timed_out() {
  ProcessResult r;
  r.status = ProcessResult::Status::TimedOut;
  r.error = QStringLiteral("timed out");
  return r;
}

ProcessResult RecordingProcessRunner::not_found(const QString& program) {
  ProcessResult r;
  r.status = ProcessResult::Status::NotFound;
  r.error = QStringLiteral("Program not found: %1").arg(program);
  return r;
}

template <>
ProcessRunner& Seam<ProcessRunner>::fallback() {
  static SystemProcessRunner runner;
  return runner;
}

}  // namespace platform
