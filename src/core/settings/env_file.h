#pragma once
// The .env reader of start-up: KEY=VALUE lines added to the process environment,
// never replacing a variable that is already set.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Whether a .env line may set this variable: only the program's own names
// ("TOLVAN_" ones and the AI service's OPENAI_API_KEY). Loader, Qt, proxy and
// other variables would run code or move traffic, so a .env never sets them.
bool env_variable_allowed(const QString& name);

// The .env files start-up reads, first one winning: the settings folder's, then
// the source tree's when the executable lies inside that tree (a build started by
// "make run"). The working folder and its parents are never searched: a program
// started from a received case or download folder must not take that folder's .env.
QStringList env_file_candidates(const QString& settings_dir, const QString& source_dir,
                                const QString& executable);

// The assignments of a .env text in file order. Accepts "KEY=VALUE", "export KEY=VALUE",
// comments ("#" lines, and " #" after an unquoted value), single quotes (taken as
// written) and double quotes (with \n, \t, \", \\ escapes). Malformed lines are skipped.
std::vector<std::pair<QString, QString>> parse_env_text(const QByteArray& text);

// Sets each allowed variable of the first existing file among `files` that is not
// set yet. Returns the file used, empty when none. Never fails.
QString load_env_file(const QStringList& files);
// The same over the start-up candidates of this user and executable.
QString load_env_file();
