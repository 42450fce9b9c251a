#pragma once
// What a document's file held when it was read (or last written here), so the
// window can tell that another program replaced or rewrote it since: once, as
// a notice, and again before a save would write over that newer content.
#include <QFuture>
#include <QString>
#include <functional>
#include <memory>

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
  // True when path names this file and nothing is there any more: another
  // program deleted or moved it away since it was stamped.
  bool gone_from_disk(const QString& path) const;

 private:
  // The last status whose bytes changed_on_disk compared, and what it found.
  mutable pdf::FileStat looked_at_;
  mutable bool looked_changed_ = false;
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
  bool ask(bool gone);
  QObject* parent_;
  std::function<QString(const QString&)> t_;
  const FileStamp* stamp_;
  QString target_;
  bool agreed_ = false;
  pdf::FileStat agreed_stat_;  // what the user agreed to replace (invalid: a deleted file)
};

// SaveOverCheck's first question alone.
bool confirm_replacing_changed_file(QObject* parent, const std::function<QString(const QString&)>& t,
                                    const FileStamp* stamp, const QString& target);
