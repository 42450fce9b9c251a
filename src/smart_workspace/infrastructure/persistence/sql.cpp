#include "smart_workspace/infrastructure/persistence/sql.h"

#include "platform/errors.h"
#include "smart_workspace/domain/ids.h"

namespace sw::sql {

std::optional<UtcTime> opt_time(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  const QString value = text(c);
  if (value.isEmpty()) return std::nullopt;
  return parse_datetime(value);
}

UtcTime time(const SQLite::Column& c) {
  if (c.isNull())
    throw ValueError(QStringLiteral("Missing time in column %1").arg(QString::fromUtf8(c.getName())));
  return parse_datetime(text(c));
}

int64_t integer_or(const SQLite::Column& c, int64_t fallback) {
  switch (c.getType()) {
    case SQLITE_INTEGER:
      return c.getInt64();
    case SQLITE_FLOAT:
      return static_cast<int64_t>(c.getDouble());
    case SQLITE_TEXT: {
      bool ok = false;
      const qlonglong v = text(c).trimmed().toLongLong(&ok);
      return ok ? v : fallback;
    }
    default:
      return fallback;
  }
}

double real_or(const SQLite::Column& c, double fallback) {
  switch (c.getType()) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return c.getDouble();
    case SQLITE_TEXT: {
      bool ok = false;
      const double v = text(c).trimmed().toDouble(&ok);
      return ok ? v : fallback;
    }
    default:
      return fallback;
  }
}

QString like_contains_pattern(const QString& word) {
  QString escaped;
  escaped.reserve(word.size() + 2);
  escaped += QLatin1Char('%');
  for (QChar ch : word) {
    if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
      escaped += QLatin1Char('\\');
    escaped += ch;
  }
  escaped += QLatin1Char('%');
  return escaped;
}

bool table_exists(SQLite::Database& db, const char* table) {
  SQLite::Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  st.bind(1, table);
  return st.executeStep();
}

bool has_column(SQLite::Database& db, const char* table, const char* column) {
  // pragma_table_info takes the table name as a bound argument.
  SQLite::Statement st(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  st.bind(1, table);
  st.bind(2, column);
  return st.executeStep();
}

}  // namespace sw::sql
