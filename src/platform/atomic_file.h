#pragma once
// Files are never written in place: a temporary file in the target's folder is
// written, flushed and fsynced, then renamed over the target, then the folder
// is fsynced. Failures throw PermissionError, FileNotFoundError (no such
// folder) or RuntimeError and leave no temporary file behind.
#include <QByteArray>
#include <QString>

namespace platform {

// Unsynced skips both fsyncs: readers still never see half a file, but the
// last write may be lost on a power cut (files rewritten very often).
enum class Durability { Synced, Unsynced };

// mode is the permission of the new file (0600 for anything holding a secret).
void write_file_atomic(const QString& path, const QByteArray& data, unsigned mode = 0644,
                       Durability durability = Durability::Synced);

// Flushes a written file to the disk; throws (RuntimeError and kin) when it cannot.
void fsync_file(const QString& path);

// Flushes a folder's entries (a rename in it) to the disk, as far as the system allows.
void fsync_folder(const QString& dir);

// Renames src over dst (replacing it) and fsyncs dst's folder.
void replace_file(const QString& src, const QString& dst);

// Reads a whole file; absent when it is missing or unreadable.
bool read_file(const QString& path, QByteArray& out);

}  // namespace platform
