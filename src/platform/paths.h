#pragma once
// Path rules shared by the whole program.
#include <QString>

namespace platform {

// Absolute form of a path with links resolved as far as the path exists and
// "." and ".." collapsed; works for paths that do not exist (non-strict).
QString resolve_path(const QString& path);

enum class HostSystem { MacOS, Windows, Other };
HostSystem host_system();

// The per-user data folder ("Tolvan Docs" rule) for a system, a home folder and
// the value of APPDATA: macOS ~/Library/Application Support/Tolvan Docs, Windows
// APPDATA/Tolvan Docs (the home folder when APPDATA is unset or empty), other
// systems ~/.tolvan-docs. Nothing is created.
QString data_root_for(HostSystem system, const QString& home, const QString& appdata);

// The data folder of this system and user, created (0700, with its parents) on use.
QString app_data_dir();
// The settings folder ~/.tolvan-docs, created owner-only on use.
QString settings_dir();
QString home_dir();

// Absolute path of a resource shipped with the program. An absolute path comes back
// unchanged; the result is returned whether or not the file exists.
QString resource_path(const QString& relative_path);
// The folder shipped resources are read from: TOLVAN_RESOURCE_DIR when set, the
// installed share folder next to the executable when present, else the source tree.
QString resource_root();
// The source tree this program was built from (where a build run from it finds its resources).
QString source_dir();

// Creates a folder and its parents; new folders get the given mode. Returns false on failure.
bool make_dirs(const QString& path, unsigned mode = 0700);

}  // namespace platform

namespace platform {

// Whether a remembered file is gone for good: it is no file, and its folder is
// there and readable. A file on a drive that is not mounted (its folder missing
// or unreadable) is only unavailable for now and is not gone.
bool file_is_gone(const QString& path);

}  // namespace platform
