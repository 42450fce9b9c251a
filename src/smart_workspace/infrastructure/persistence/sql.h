#pragma once
// Small helpers over SQLiteCpp: every value is bound, never spliced into SQL text.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "platform/utc_time.h"

namespace sw::sql {

inline void bind_one(SQLite::Statement& st, int i, std::nullptr_t) { st.bind(i); }
inline void bind_one(SQLite::Statement& st, int i, const QString& v) { st.bind(i, v.toStdString()); }
inline void bind_one(SQLite::Statement& st, int i, const char* v) { st.bind(i, v); }
inline void bind_one(SQLite::Statement& st, int i, int v) { st.bind(i, v); }
inline void bind_one(SQLite::Statement& st, int i, int64_t v) { st.bind(i, v); }
inline void bind_one(SQLite::Statement& st, int i, bool v) { st.bind(i, v ? 1 : 0); }
inline void bind_one(SQLite::Statement& st, int i, double v) { st.bind(i, v); }
inline void bind_one(SQLite::Statement& st, int i, const UtcTime& v) { bind_one(st, i, v.to_iso()); }
template <class T>
void bind_one(SQLite::Statement& st, int i, const std::optional<T>& v) {
  if (v)
    bind_one(st, i, *v);
  else
    st.bind(i);
}

template <class... A>
void bind_all(SQLite::Statement& st, const A&... args) {
  int i = 0;
  (bind_one(st, ++i, args), ...);
}

// Runs one statement with bound values; returns the number of rows it changed.
template <class... A>
int exec(SQLite::Database& db, const char* sql_text, const A&... args) {
  SQLite::Statement st(db, sql_text);
  bind_all(st, args...);
  return st.exec();
}

template <class... A>
SQLite::Statement query(SQLite::Database& db, const char* sql_text, const A&... args) {
  SQLite::Statement st(db, sql_text);
  bind_all(st, args...);
  return st;
}

// Every row of a statement, each read by `from_row`.
template <class F>
auto all_rows(SQLite::Statement& st, F&& from_row) {
  QList<std::invoke_result_t<F&, SQLite::Statement&>> rows;
  while (st.executeStep()) rows.append(from_row(st));
  return rows;
}

// The statement's first row read by `from_row`, or nothing.
template <class F>
auto first_row(SQLite::Statement& st, F&& from_row)
    -> std::optional<std::invoke_result_t<F&, SQLite::Statement&>> {
  if (!st.executeStep()) return std::nullopt;
  return from_row(st);
}

inline QString text(const SQLite::Column& c) {
  if (c.isNull()) return QString();
  return QString::fromUtf8(c.getText(), c.getBytes());
}

inline std::optional<QString> opt_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return QString::fromUtf8(c.getText(), c.getBytes());
}

// Empty or absent text is absent; anything else is parsed (malformed text throws ValueError).
std::optional<UtcTime> opt_time(const SQLite::Column& c);
// A required time column (absent or malformed throws ValueError).
UtcTime time(const SQLite::Column& c);

// Whole number of a column; `fallback` when null or not a number.
int64_t integer_or(const SQLite::Column& c, int64_t fallback);
double real_or(const SQLite::Column& c, double fallback);

// "%word%" with "\" as escape: the word's own %, _ and \ match themselves.
QString like_contains_pattern(const QString& word);

// Whether a table exists, and whether it has a column.
bool table_exists(SQLite::Database& db, const char* table);
bool has_column(SQLite::Database& db, const char* table, const char* column);

}  // namespace sw::sql
