/*
 * Keeps case metadata in two text forms: prefixed lines inside a workspace description, and a
 * small marker file in the case folder that carries the workspace id. The description getters and
 * setters share one reader and one line replacer, and a setter returns new text without touching
 * its argument. File content must pass size, encoding and id checks before an id is returned,
 * while the upward search asks only whether a marker file is present.
 */
#include "smart_workspace/domain/case_markers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <array>

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace sw {

const QString CASE_MARKER_FILENAME = QStringLiteral(".tolvan-case");

namespace {

const QString kBlueprint = QStringLiteral("ws_blueprint:");
const QString kWorkflow = QStringLiteral("ws_workflow:");
const QString kTemplate = QStringLiteral("ws_template:");
const QString kCaseStatus = QStringLiteral("ws_case_status:");
const QString kFolder = QStringLiteral("ws_folder:");
const QString kWorkspaceIdKey = QStringLiteral("workspace_id=");

// Indexed by the numeric value of CaseStatus, as is kStatusLabel, so both must keep the enum's
// order and length. case_status_from_text casts the index back to the enum.
constexpr std::array<const char*, 5> kStatusText = {"draft", "in_progress", "waiting_for_response", "filed",
                                                    "closed"};
constexpr std::array<const char*, 5> kStatusLabel = {"WS case status draft", "WS case status in progress",
                                                     "WS case status waiting", "WS case status filed",
                                                     "WS case status closed"};

// 0x1f is missing here although is_blank counts it, so it can be stripped from the ends of a line
// but never splits one.
bool is_line_break(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d || c == 0x1e ||
         c == 0x85 || c == 0x2028 || c == 0x2029;
}

// White space as the description's own rules count it (the unit separators too).
bool is_blank(QChar c) { return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f); }

QString strip(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && is_blank(text.at(begin))) ++begin;
  while (end > begin && is_blank(text.at(end - 1))) --end;
  return text.mid(begin, end - begin);
}

// The first line with the prefix decides: if its value is blank the result is nullopt, even when a
// later line has one. With the prefix "ws_folder:", the line "  ws_folder: /a/b " yields "/a/b".
std::optional<QString> read_marker(const QString& description, const QString& prefix) {
  for (const QString& line : split_description_lines(description)) {
    const QString trimmed = strip(line);
    if (!trimmed.startsWith(prefix)) continue;
    const QString value = strip(trimmed.mid(prefix.size()));
    if (value.isEmpty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Puts the new line first and drops every line that starts with one of the prefixes, so a single
// marker remains. "Note\nws_case_status:draft" set to filed becomes "ws_case_status:filed\nNote".
// Other lines keep their order, but all breaks become '\n' and outer blanks are stripped.
QString set_marker_line(const QString& description, const QStringList& prefixes, const QString& line) {
  QStringList lines{line};
  for (const QString& existing : split_description_lines(description)) {
    const QString trimmed = strip(existing);
    bool drop = false;
    for (const QString& prefix : prefixes) drop = drop || trimmed.startsWith(prefix);
    if (!drop) lines << existing;
  }
  return strip(lines.join(QLatin1Char('\n')));
}

// Qt follows symbolic links here, so a link to a file counts and a dangling link does not.
bool is_regular_file(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

}  // namespace

QString to_text(CaseStatus status) { return QLatin1String(kStatusText[static_cast<size_t>(status)]); }

// The match is exact and case-sensitive: "filed" is found, "Filed" gives nullopt.
std::optional<CaseStatus> case_status_from_text(const QString& text) {
  for (size_t i = 0; i < kStatusText.size(); ++i)
    if (text == QLatin1String(kStatusText[i])) return static_cast<CaseStatus>(i);
  return std::nullopt;
}

const QList<CaseStatus>& all_case_statuses() {
  static const QList<CaseStatus> all = {CaseStatus::DRAFT, CaseStatus::IN_PROGRESS,
                                        CaseStatus::WAITING_FOR_RESPONSE, CaseStatus::FILED,
                                        CaseStatus::CLOSED};
  return all;
}

QString case_status_label_key(CaseStatus status) {
  return QLatin1String(kStatusLabel[static_cast<size_t>(status)]);
}

QString case_marker_path(const QString& folder) { return QDir(folder).filePath(CASE_MARKER_FILENAME); }

bool has_case_marker(const QString& folder) { return is_regular_file(case_marker_path(folder)); }

namespace {

// A marker as written is one short line; anything longer is not one of ours.
constexpr qint64 kMaxMarkerBytes = 4096;
constexpr qsizetype kMaxCaseIdLength = 128;

// The length is counted in UTF-16 units, 1 to 128. Format characters are refused because they are
// invisible, so two ids could look alike and still differ.
bool valid_case_id(const QString& id) {
  if (id.isEmpty() || id.size() > kMaxCaseIdLength) return false;
  for (const QChar c : id) {
    if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
        c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('/'))
      return false;
  }
  return true;
}

// A marker that cannot be taken is told once per path; it is read for every folder
// above an opened path and would otherwise repeat itself.
void tell_invalid_marker(const QString& path, const char* why) {
  // The mutex guards only the set and is released before logging. A path stays in the set for the
  // whole run, so a marker that goes bad again later is not reported twice.
  static QMutex mutex;
  static QSet<QString> told;
  {
    QMutexLocker lock(&mutex);
    if (told.contains(path)) return;
    told.insert(path);
  }
  platform::log("CASE",
                QStringLiteral("Not a case marker (%1), taken as none: %2").arg(QLatin1String(why), path));
}

std::optional<QString> marker_id(const QString& path, const QByteArray& bytes) {
  if (bytes.size() > kMaxMarkerBytes) {
    tell_invalid_marker(path, "too large");
    return std::nullopt;
  }
  // Stateless makes a UTF-8 sequence cut off at the end an error instead of holding it back for a
  // next chunk. A zero byte is valid UTF-8, hence the separate check.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder(bytes);
  if (decoder.hasError() || bytes.contains('\0')) {
    tell_invalid_marker(path, "not text");
    return std::nullopt;
  }
  const QString text = strip(decoded);
  if (text.isEmpty()) return std::nullopt;
  const QStringList lines = split_description_lines(text);
  std::optional<QString> id;
  for (const QString& line : lines) {
    const QString trimmed = strip(line);
    if (!trimmed.startsWith(kWorkspaceIdKey)) continue;
    // Only the first '=' separates key and value, so "workspace_id=a=b" gives "a=b".
    id = strip(trimmed.mid(trimmed.indexOf(QLatin1Char('=')) + 1));
    break;
  }
  // Without a key line the first line itself is taken as the id. A key line with an empty value
  // does not fall back to it, because id is then set, though empty, and the next check returns
  // nullopt without logging.
  if (!id) id = lines.isEmpty() ? QString() : strip(lines.first());
  if (id->isEmpty()) return std::nullopt;
  if (!valid_case_id(*id)) {
    tell_invalid_marker(path, "no case id");
    return std::nullopt;
  }
  return id;
}

}  // namespace

// A missing, unreadable, empty or rejected marker gives nullopt alike, so callers cannot tell
// these cases apart.
std::optional<QString> read_case_marker_workspace_id(const QString& folder) {
  const QString path = case_marker_path(folder);
  if (!is_regular_file(path)) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // One byte past the limit tells a file that is too large without reading it whole.
  const QByteArray bytes = file.read(kMaxMarkerBytes + 1);
  return marker_id(path, bytes);
}

bool write_case_marker(const QString& folder, const QString& workspace_id) {
  // The folder must already exist; it is not created here.
  if (!QFileInfo(folder).isDir()) return false;
  try {
    // A marker link planted in a shared folder must not redirect the write elsewhere.
    platform::write_file_atomic(case_marker_path(folder), (kWorkspaceIdKey + workspace_id + u'\n').toUtf8(),
                                0644, platform::Durability::Synced, platform::Links::Replace);
  } catch (const std::exception&) {
    // Failures to write arrive as exceptions and leave as false, so callers must check the result.
    return false;
  }
  return true;
}

std::optional<QString> find_case_marker_upwards(const QString& path) {
  const QString resolved = platform::resolve_path(path);
  if (resolved.isEmpty()) return std::nullopt;
  const QFileInfo info(resolved);
  // An existing file starts the search at its containing folder. A path that does not exist is
  // tried as it stands, and the climb then reaches its parents.
  QString current = info.exists() && !info.isDir() ? info.absolutePath() : resolved;
  while (true) {
    // The nearest marker file wins whatever it contains, so reading the id from the returned
    // folder can still give nullopt.
    if (has_case_marker(current)) return current;
    if (current == QLatin1String("/") || current.isEmpty()) return std::nullopt;
    const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
    // From "/a/b" the climb goes to "/a" (slash at 2), then to "/" (slash at 0). The root is
    // checked as well before the loop ends.
    current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
  }
}

// Empty lines in the middle are kept, but a final break adds none: "a\r\n\nb\n" gives "a", "" and
// "b". Empty input gives an empty list.
QStringList split_description_lines(const QString& description) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = description.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = description.at(i).unicode();
    if (!is_line_break(c)) continue;
    lines << description.mid(start, i - start);
    // Skips the '\n' of a "\r\n" pair, which would otherwise produce an extra empty line.
    if (c == u'\r' && i + 1 < n && description.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < n) lines << description.mid(start);
  return lines;
}

std::optional<QString> get_applied_blueprint_id(const QString& description) {
  // Priority follows the prefix, not the position in the text: a blueprint line beats a workflow
  // line above it. A blank blueprint value falls through to the next prefix.
  for (const QString& prefix : {kBlueprint, kWorkflow, kTemplate})
    if (auto value = read_marker(description, prefix)) return value;
  return std::nullopt;
}

QString set_applied_blueprint_marker(const QString& description, const QString& blueprint_id) {
  // All three prefixes are dropped, so an earlier workflow or template marker cannot resurface
  // behind the new one.
  return set_marker_line(description, {kBlueprint, kWorkflow, kTemplate}, kBlueprint + blueprint_id);
}

// Returns the stored text unchecked; case_status_from_text tells whether it names a known status.
std::optional<QString> get_case_status(const QString& description) {
  return read_marker(description, kCaseStatus);
}

QString set_case_status_marker(const QString& description, const QString& status) {
  return set_marker_line(description, {kCaseStatus}, kCaseStatus + status);
}

std::optional<QString> get_folder_path(const QString& description) {
  return read_marker(description, kFolder);
}

QString set_folder_marker(const QString& description, const QString& folder_path) {
  return set_marker_line(description, {kFolder}, kFolder + folder_path);
}

std::optional<QString> get_client_identity_raw(const QString& description) {
  return read_marker(description, CLIENT_IDENTITY_MARKER_PREFIX);
}

QString set_client_identity_marker(const QString& description,
                                   const std::variant<ClientIdentity, QString>& payload) {
  QString line;
  if (const auto* identity = std::get_if<ClientIdentity>(&payload)) {
    line = encode_client_identity_marker(*identity);
  } else {
    // Text that already has the prefix is stored as given apart from trimming. Other text is
    // decoded and encoded again, so it takes the same route as a ClientIdentity.
    const QString text = std::get<QString>(payload).trimmed();
    line = text.startsWith(CLIENT_IDENTITY_MARKER_PREFIX)
               ? text
               : encode_client_identity_marker(decode_client_identity_marker(text));
  }
  return set_marker_line(description, {CLIENT_IDENTITY_MARKER_PREFIX}, line);
}

}  // namespace sw
