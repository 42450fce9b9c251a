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

  // The file at path as source read it (the document's own bytes, not what
  // the file holds by now).
  static FileStamp of_source(const QString& path, const std::shared_ptr<const pdf::Source>& source);
  // The file as it is now.
  static FileStamp take(const QString& path);
  bool empty() const { return key.isEmpty(); }
  // True when path names this file and something other than what was
  // stamped is there now: other bytes (another size or time, another file
  // renamed over it, or a rewrite that kept both), or no file at all but a
  // folder. A file that is gone has nothing to lose and counts as unchanged.
  bool changed_on_disk(const QString& path) const;
};

// Before a save over target: when the stamped file changed on disk, asks
// whether to replace it. True to go on (nothing changed, or the user chose
// to replace it); false on Cancel.
bool confirm_replacing_changed_file(QObject* parent, const std::function<QString(const QString&)>& t,
                                    const FileStamp* stamp, const QString& target);
