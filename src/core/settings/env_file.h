#pragma once
// The .env reader of start-up: KEY=VALUE lines added to the process environment,
// never replacing a variable that is already set.
#include <QString>
#include <utility>
#include <vector>

// The first file named ".env" in start_dir or, failing that, in one of its parents up
// to the root; empty when there is none.
QString find_env_file(const QString& start_dir);

// The assignments of a .env text in file order. Accepts "KEY=VALUE", "export KEY=VALUE",
// comments ("#" lines, and " #" after an unquoted value), single quotes (taken as
// written) and double quotes (with \n, \t, \", \\ escapes). Malformed lines are skipped.
std::vector<std::pair<QString, QString>> parse_env_text(const QByteArray& text);

// Reads the .env found from start_dir (the working directory when empty) and sets each
// variable that is not set yet. Returns the file used, empty when none. Never fails.
QString load_env_file(const QString& start_dir = {});
