#pragma once
// What a document's file held when it was read (or last written here), so the
// window can tell that another program replaced or rewrote it since: once, as
// a notice, and again before a save would write over that newer content.
#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "pdf/source.h"

class QObject;

struct FileStamp {
  QString key;  // the file's canonical path
  pdf::FileStat stat;
  // The SHA-256 of the bytes the document was read from, computed on a
  // worker so a large file does not hold the window; empty when unknown.
  QFuture<QString> digest;
  // What the document reads, when it was stamped from it: other bytes found
  // in the same file stop a Source that reads it in place.
  std::weak_ptr<const pdf::Source> source;

  // The file at path as source read it (the document's own bytes, not what
  // the file holds by now).
  static FileStamp of_source(const QString& path, const std::shared_ptr<const pdf::Source>& source);
  // The file as it is now.
  static FileStamp take(const QString& path);
  bool empty() const { return key.isEmpty(); }
  // True when path names this file and something other than what was
  // stamped is there now: other bytes (another size, another file renamed
  // over it, or other bytes at the same size whatever its time), or no file
  // at all but a folder. A file that is gone is not "changed" (gone_from_disk
  // tells it). New times at the same size are looked into once: the bytes are
  // read again only when the file's status moves again.
  bool changed_on_disk(const QString& path) const;
  // changed_on_disk's answer without reading the file on the calling thread:
  // told on context's thread, at once when no bytes need comparing, else once
  // a worker compared them (a large file takes seconds). Not told when
  // context is gone by then.
  void look_on_disk(const QString& path, QObject* context, std::function<void(bool changed)> told) const;
  // changed_on_disk's answer when it needs no bytes read; empty when it does.
  std::optional<bool> look_without_reading(const QString& path, pdf::FileStat* now) const;
  // The comparison of the bytes for the status now (any thread), and what it
  // found, kept for the next look (the calling thread).
  std::function<bool()> bytes_comparison(const pdf::FileStat& now) const;
  void note_look(const pdf::FileStat& now, bool other_bytes) const;
  // True when path names this file and nothing is there any more: another
  // program deleted or moved it away since it was stamped.
  bool gone_from_disk(const QString& path) const;

 private:
  // The last status whose bytes were compared, and what it found; shared with
  // the looks still running on a worker.
  struct Looked {
    pdf::FileStat at;
    bool changed = false;
  };
  static void remember(const std::shared_ptr<Looked>& looked, const QString& key, const pdf::FileStat& now,
                       bool other_bytes);
  std::shared_ptr<Looked> looked_ = std::make_shared<Looked>();
};

// The questions of a save over the stamped file: before it writes, when
// another program changed, replaced or deleted the file since it was read;
// and again right before its final rename, when the file changed once more
// while the save was being written (a large file takes seconds).
class SaveOverCheck {
 public:
  SaveOverCheck(QObject* parent, std::function<QString(const QString&)> t, const FileStamp* stamp,
                const QString& target);
  // Before writing. True to go on (nothing changed, or the user chose to
  // replace or write the file anew); false on Cancel.
  bool confirm();
  // Right before the rename: asks again when the file is no longer what it
  // was when confirm() looked, or what the user then agreed to replace.
  bool confirm_again();

 private:
  // The stamp's changed_on_disk, its bytes compared behind a busy indicator.
  bool changed_on_disk();
  bool ask(bool gone);
  QObject* parent_;
  std::function<QString(const QString&)> t_;
  const FileStamp* stamp_;
  QString target_;
  bool agreed_ = false;
  pdf::FileStat agreed_stat_;  // what the user agreed to replace (invalid: a deleted file)
};

// Runs work on a worker while the window's events go on, a busy indicator
// showing over parent once it takes more than a moment; its answer.
bool wait_behind_busy_indicator(QObject* parent, const QString& label, const std::function<bool()>& work);

// SaveOverCheck's first question alone.
bool confirm_replacing_changed_file(QObject* parent, const std::function<QString(const QString&)>& t,
                                    const FileStamp* stamp, const QString& target);
