#pragma once
// The signature library on disk: the unprocessed source images in the data
// root's "signatures" folder, under the first 16 hex digits of their SHA-1
// plus their own extension, and "signatures.json", which lists them newest
// first (at most 10) with a display name and a pinned flag each. Every use
// and every preview runs the cleaning pipeline on the stored file again.
//
// Several windows and instances share the index: each change re-reads it under
// a lock file and changes only what it changes; listings read it and never
// write. A damaged index is kept aside and listed again from the images in the
// folder, and the user told.
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "platform/json_writer.h"

struct AppSettings;

struct SignatureEntry {
  QString original_name;  // empty when the entry was made by pinning alone
  bool has_name = false;
  bool pinned = false;
  bool has_pinned = false;
};

struct RecentSignatures {
  QStringList files;
  QHash<QString, SignatureEntry> metadata;
  // The index object as read, for the rewrite at load (other members kept).
  platform::JsonMembers as_read;
};

class SignatureController : public QObject {
  Q_OBJECT
 public:
  static constexpr int MAX_SIGNATURES = 10;
  static constexpr int PREVIEW_SIZE = 60;

  // data_root empty: the program's data root.
  explicit SignatureController(AppSettings* settings = nullptr, QObject* parent = nullptr,
                               const QString& data_root = {});

  RecentSignatures load_recent_signatures();
  // The stored path, or an empty string when the source could not be copied
  // into the folder (last_error() says why); a missing source comes back as given.
  QString persist_signature_file(const QString& source, const QString& display_name = {});
  // Writes this copy as it is (under the index lock).
  void save_recent_signatures();
  bool add_signature(const QString& source, const QString& display_name = {});
  bool remove_signature(const QString& path);
  bool delete_signature(const QString& path);
  bool is_signature_pinned(const QString& path) const;
  void set_signature_pinned(const QString& path, bool pinned = true);
  QString get_signature_display_name(const QString& path) const;
  bool rename_signature(const QString& path, const QString& new_name);
  QStringList get_all_signatures();
  QStringList get_pinned_signatures();
  QStringList get_regular_signatures();
  QPixmap get_signature_preview(const QString& path);
  std::pair<QPixmap, QImage> process_and_load_signature(const QString& path, int max_size = 300,
                                                        const QString& display_name = {});

  // Whether a path lies inside the signatures folder once links are resolved.
  bool is_inside_signatures_dir(const QString& path) const;
  // Why the last store of a source failed (empty after a success).
  QString last_error() const { return last_error_; }

  // A new name with slashes, NUL and line breaks made spaces and white space
  // collapsed; empty when nothing is left.
  static QString sanitize_name(const QString& name);

  QString data_dir;
  QString signatures_dir;
  QString signatures_file;
  RecentSignatures recent_signatures;
  QHash<QString, QPixmap> preview_cache;

 private:
  RecentSignatures read_current_index();
  RecentSignatures rebuild_damaged_index();
  bool write_index(const RecentSignatures& store);
  // Under the index lock: the file's index as it is now, changed, written back,
  // and taken as this window's copy.
  void update_index(const std::function<void(RecentSignatures&)>& change);

  AppSettings* settings_ = nullptr;
  QString last_error_;
};
