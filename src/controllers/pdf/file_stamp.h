#pragma once
// What a document's file held when it was read (or last written here), so a
// save can tell that another program replaced it since and ask before
// writing over that newer content.
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <functional>

class QObject;

struct FileStamp {
  QString key;  // the file's canonical path
  qint64 size = -1;
  QDateTime modified;
  // The SHA-256 of the bytes, computed on a worker so a large file does not
  // hold the window; empty when the file could not be read.
  QFuture<QString> digest;

  // The file as it is now.
  static FileStamp take(const QString& path);
  // True when path names this file and it no longer holds what was stamped
  // (other size, other time, or other bytes). A file that is gone has nothing
  // to lose and counts as unchanged.
  bool changed_on_disk(const QString& path) const;
};

// Before a save over target: when the stamped file changed on disk, asks
// whether to replace it. True to go on (nothing changed, or the user chose
// to replace it); false on Cancel.
bool confirm_replacing_changed_file(QObject* parent, const std::function<QString(const QString&)>& t,
                                    const FileStamp* stamp, const QString& target);
