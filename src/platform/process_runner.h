#pragma once
// The child-process seam. A program is always started with an argument list,
// never through a shell, so no file name or user text can change the command.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/seam.h"

namespace platform {

struct ProcessRequest {
  QString program;          // a name looked up on the search path, or a path
  QStringList arguments;
  int timeout_ms = 30000;   // < 0: no limit
  QString working_directory;                       // empty: the caller's
  std::optional<QProcessEnvironment> environment;  // absent: the caller's environment
  QByteArray standard_input;                       // written, then the channel is closed
  // Asked several times a second while the child runs; true ends the child (and
  // its process group) and the run reports Cancelled.
  std::function<bool()> cancelled;
};

struct ProcessResult {
  enum class Status {
    Finished,       // ran to its end; see exit_code
    NotFound,       // no such program
    FailedToStart,  // found but could not be started (not executable, ...)
    TimedOut,       // killed after the time limit
    Crashed,        // ended by a signal
    Cancelled,      // ended because the request's cancelled() answered true
  };
  Status status = Status::NotFound;
  int exit_code = -1;
  QByteArray standard_output;
  QByteArray standard_error;
  QString error;  // what went wrong when status is not Finished
  QString program_path;  // the program that ran (resolved)

  bool finished() const { return status == Status::Finished; }
  bool ok() const { return status == Status::Finished && exit_code == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the program to its end (or its time limit) and captures both channels.
  // Never throws; every failure is in the result.
  virtual ProcessResult run(const ProcessRequest& request) = 0;
  // The absolute path of an executable named on the search path, or empty.
  // A name that contains "/" is tested as a path.
  virtual QString find_program(const QString& name) const = 0;
  // Starts a program that outlives the call (opening a file with its handler).
  // Returns false and fills error when it could not be started.
  virtual bool start_detached(const QString& program, const QStringList& arguments, QString* error = nullptr) = 0;
};

// The real runner (QProcess). A child and everything it starts run in a process
// group of their own, so a time-out ends the whole group (soffice starts helpers).
// The child is killed when this program ends (a parent-death signal).
class SystemProcessRunner : public ProcessRunner {
 public:
  // search_path: folders to look programs up in; empty means PATH.
  explicit SystemProcessRunner(QStringList search_path = {});
  ProcessResult run(const ProcessRequest& request) override;
  QString find_program(const QString& name) const override;
  bool start_detached(const QString& program, const QStringList& arguments, QString* error = nullptr) override;

 private:
  QStringList search_path_;
};

// A double that records every request and answers from a script.
class RecordingProcessRunner : public ProcessRunner {
 public:
  using Handler = std::function<ProcessResult(const ProcessRequest&)>;

  // Programs that "exist": name -> path. Unknown names are not found.
  void add_program(const QString& name, const QString& path = {});
  // The answer for a program (by name or path as the caller gives it).
  void on_run(const QString& program, ProcessResult result);
  void on_run(const QString& program, Handler handler);
  void set_detached_result(bool ok) { detached_ok_ = ok; }

  ProcessResult run(const ProcessRequest& request) override;
  QString find_program(const QString& name) const override;
  bool start_detached(const QString& program, const QStringList& arguments, QString* error = nullptr) override;

  std::vector<ProcessRequest> runs() const;
  std::vector<ProcessRequest> detached() const;

  static ProcessResult exited(int code, const QByteArray& out = {}, const QByteArray& err = {});
  static ProcessResult timed_out();
  static ProcessResult not_found(const QString& program);

 private:
  mutable std::mutex mutex_;
  std::map<QString, QString> programs_;
  std::map<QString, Handler> handlers_;
  std::vector<ProcessRequest> runs_;
  std::vector<ProcessRequest> detached_;
  bool detached_ok_ = true;
};

template <>
ProcessRunner& Seam<ProcessRunner>::fallback();

inline ProcessRunner& process_runner() { return Seam<ProcessRunner>::get(); }

}  // namespace platform
