#pragma once
// The user's preferences that survive between runs: ~/.tolvan-docs/settings.json.
// Each window holds its own copy, changes fields directly and calls save(). A save
// writes only the keys this copy changed (or touch()ed) since it was loaded or last
// saved, on top of what the file holds now, under a lock file, so one window or
// instance never undoes what another saved. List-valued keys merge item by item:
// only the items this copy added or removed change in the file.
//
// A file that cannot be read as settings is kept aside as
// "settings.json.damaged-<time>" and the user told (platform data notices); so is a
// save that fails.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/settings/workspace_profile.h"
#include "platform/json_writer.h"

class AppSettings {
 public:
  QString last_pdf_path;
  QString last_image_path;
  double signature_scale = 0.3;
  double default_zoom = 1.0;
  QString theme = QStringLiteral("system");  // "system", "light" or "dark"
  bool auto_save = true;
  int page_number_font_size = 10;
  QString page_number_position = QStringLiteral("bottom_right");
  QString language = QStringLiteral("he");  // "he", "ar" or "en"
  QString workspace_profession = QStringLiteral("legal");
  bool smart_workspace_enabled = true;
  QStringList recent_files;  // most recent first, at most RECENT_FILES_LIMIT
  static constexpr int RECENT_FILES_LIMIT = 10;
  bool workspace_profile_completed = false;
  WorkspaceProfile workspace_profile = migrate_legacy_profession(QStringLiteral("legal"));
  QString documents_sort_mode = QStringLiteral("date_desc");  // "date_desc" or "name"
  platform::JsonArray custom_blueprints;                      // raw objects, see custom_blueprints.h
  bool sidebar_hidden = false;

  // The keys of the file, in file order.
  static const QStringList& keys();
  // ~/.tolvan-docs/settings.json; creates the folder (owner-only) when missing.
  static QString default_path();

  // Reads the record; a missing, unreadable, broken or non-object file gives the
  // defaults. Never fails. The file itself is never created here.
  static AppSettings load(const QString& path = {});
  // Writes the record: the keys changed since load or the last save over the file's
  // current content (the whole record when this copy was not loaded from a file or
  // the file cannot be read). Atomic replace; throws PermissionError/RuntimeError.
  void save(const QString& path = {});

  // Keys whose value differs from the one loaded or last saved, and keys touch()ed
  // since (all keys for a record that was never loaded or saved).
  QStringList changed_keys() const;
  // Marks a key the user has just chosen: the next save writes it even when its
  // value equals the one this copy loaded (another window may have changed it).
  void touch(const QString& key);
  // The whole record as the file holds it.
  platform::Json to_json() const;
  QByteArray to_file_bytes() const;

 private:
  static AppSettings from_file_object(const platform::Json& file, bool startup_migrations);
  static std::optional<platform::Json> read_object(const QString& path);
  std::shared_ptr<const platform::Json> baseline_;
  QStringList touched_;
};

// The three-way merge of a list-valued setting: the current list with the items
// this copy removed since base taken out and those it added (or moved to the
// front, for the recent files) put in. Exposed for tests.
platform::JsonArray merge_setting_list(const QString& key, const platform::JsonArray& base,
                                       const platform::JsonArray& mine, const platform::JsonArray& current);
