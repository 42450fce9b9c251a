#pragma once
// Opens a file or a web address with the desktop's handler. Only local files
// and http(s) addresses are accepted, so outside text cannot start anything
// else (no other URL schemes, no option-like arguments).
#include <QString>
#include <QUrl>
#include <mutex>
#include <vector>

#include "platform/seam.h"

namespace platform {

class ProcessRunner;

struct OpenResult {
  bool ok = false;
  QString error;  // why it could not be opened
};

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  virtual OpenResult open_file(const QString& path) = 0;
  virtual OpenResult open_url(const QUrl& url) = 0;
  // The name of the program open_file would start for this file, in the language
  // given ("he", "ar", "en") where the program names itself in it; empty when unknown.
  virtual QString handler_name(const QString& path, const QString& language) const = 0;

  // True for an absolute http or https address with a host.
  static bool is_web_url(const QUrl& url);
};

// Linux: hands the file or address to xdg-open, started detached.
class XdgDesktopOpener : public DesktopOpener {
 public:
  // runner: nullptr means the installed ProcessRunner.
  explicit XdgDesktopOpener(ProcessRunner* runner = nullptr, QString program = QStringLiteral("xdg-open"));
  OpenResult open_file(const QString& path) override;
  OpenResult open_url(const QUrl& url) override;
  // Read from the desktop's association lists (mimeapps.list, then the
  // mimeinfo.cache of the installed programs) and the program's desktop entry.
  QString handler_name(const QString& path, const QString& language) const override;

 private:
  OpenResult launch(const QString& argument);
  ProcessRunner* runner_;
  QString program_;
};

class RecordingDesktopOpener : public DesktopOpener {
 public:
  OpenResult open_file(const QString& path) override;
  OpenResult open_url(const QUrl& url) override;
  QString handler_name(const QString& path, const QString& language) const override;
  void fail_with(const QString& error) { error_ = error; }  // empty: succeed
  void set_handler_name(const QString& name);
  std::vector<QString> files() const;
  std::vector<QUrl> urls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<QString> files_;
  std::vector<QUrl> urls_;
  QString error_;
  QString handler_name_;
};

template <>
DesktopOpener& Seam<DesktopOpener>::fallback();

inline DesktopOpener& desktop_opener() { return Seam<DesktopOpener>::get(); }

}  // namespace platform
