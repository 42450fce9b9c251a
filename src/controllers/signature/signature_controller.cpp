#include "controllers/signature/signature_controller.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <exception>

#include "platform/atomic_file.h"
#include "platform/data_paths.h"
#include "utils/image_processor.h"

using platform::Json;
using platform::JsonArray;
using platform::JsonMembers;

namespace {

QString base_name(const QString& path) { return QFileInfo(path).completeBaseName(); }

bool names_file(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// A path with links and "..", resolved as far as it exists.
QString resolved(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
  return dir.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : dir + QLatin1Char('/') + info.fileName();
}

const Json* member(const Json& object, const char* key) { return object.find(QString::fromLatin1(key)); }

}  // namespace

SignatureController::SignatureController(AppSettings* settings, QObject* parent, const QString& data_root)
    : QObject(parent), settings_(settings) {
  data_dir = data_root.isEmpty() ? platform::data_paths().data_root() : data_root;
  QDir().mkpath(data_dir);
  signatures_dir = QDir(data_dir).absoluteFilePath(QStringLiteral("signatures"));
  signatures_file = QDir(data_dir).absoluteFilePath(QStringLiteral("signatures.json"));
  QDir().mkpath(signatures_dir);
  recent_signatures = load_recent_signatures();
  preview_cache.clear();
}

RecentSignatures SignatureController::load_recent_signatures() {
  RecentSignatures store;
  if (!QFileInfo::exists(signatures_file)) return store;
  QByteArray text;
  if (!platform::read_file(signatures_file, text)) return store;
  const std::optional<Json> parsed = platform::parse_json(text);
  if (!parsed) return store;

  const auto existing = [](const JsonArray& items, bool* dropped) {
    QStringList files;
    for (const Json& item : items) {
      const QString* path = std::get_if<QString>(&item.value());
      if (path && names_file(*path))
        files.append(*path);
      else if (dropped)
        *dropped = true;
    }
    return files;
  };

  if (const auto* array = std::get_if<JsonArray>(&parsed->value())) {
    store.files = existing(*array, nullptr);
    return store;
  }
  const auto* object = std::get_if<Json::Object>(&parsed->value());
  if (!object) return store;

  bool dropped = false;
  if (const Json* files = member(*parsed, "files")) {
    if (const auto* items = std::get_if<JsonArray>(&files->value()))
      store.files = existing(*items, &dropped);
    else
      dropped = true;
  }
  if (const Json* meta = member(*parsed, "metadata")) {
    if (const auto* entries = std::get_if<Json::Object>(&meta->value())) {
      for (const auto& [key, value] : entries->members) {
        SignatureEntry entry;
        if (const Json* name = value.find(QStringLiteral("original_name")))
          if (const auto* s = std::get_if<QString>(&name->value()))
            entry.original_name = *s, entry.has_name = true;
        if (const Json* pinned = value.find(QStringLiteral("pinned")))
          if (const auto* b = std::get_if<bool>(&pinned->value())) entry.pinned = *b, entry.has_pinned = true;
        store.metadata.insert(key, entry);
      }
    }
  }
  store.as_read = object->members;
  if (dropped) {
    Json rewrite = *parsed;
    JsonArray kept;
    for (const QString& f : store.files) kept.emplace_back(f);
    rewrite.set(QStringLiteral("files"), Json(std::move(kept)));
    try {
      QDir().mkpath(data_dir);
      platform::write_file_atomic(signatures_file,
                                  platform::write_json(rewrite, {.indent = 2, .ensure_ascii = false}), 0644,
                                  platform::Durability::Unsynced);
    } catch (const std::exception&) {
    }
  }
  return store;
}

QString SignatureController::_persist_signature_file(const QString& source, const QString& display_name) {
  last_error_.clear();
  if (!names_file(source)) return source;
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    last_error_ = in.errorString();
    return {};
  }
  const QByteArray bytes = in.readAll();
  in.close();
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
  const QFileInfo info(source);
  const QString suffix = info.suffix().isEmpty() && !info.fileName().endsWith(QLatin1Char('.'))
                             ? QStringLiteral(".png")
                             : QLatin1Char('.') + info.suffix();
  const QString stored = QDir(signatures_dir).absoluteFilePath(digest + suffix);
  if (!QFileInfo::exists(stored)) {
    try {
      QDir().mkpath(signatures_dir);
      struct stat st {};
      const unsigned mode =
          ::stat(QFile::encodeName(source).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;
      platform::write_file_atomic(stored, bytes, mode, platform::Durability::Unsynced);
      QFile copy(stored);
      if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
      }
    } catch (const std::exception& e) {
      // Listing the source instead would put a file outside the folder in the
      // library, which a later delete would then remove.
      last_error_ = QString::fromUtf8(e.what());
      std::fprintf(stderr, "[SIGNATURE] cannot store %s: %s\n", qPrintable(source), e.what());
      return {};
    }
  }
  SignatureEntry entry = recent_signatures.metadata.value(stored);
  QString name;
  if (!entry.original_name.isEmpty())
    name = entry.original_name;
  else if (!display_name.isEmpty())
    name = display_name;
  else
    name = base_name(source);
  entry.original_name = name;
  entry.has_name = true;
  entry.has_pinned = true;
  recent_signatures.metadata.insert(stored, entry);
  return stored;
}

void SignatureController::save_recent_signatures() {
  JsonArray files;
  for (int i = 0; i < recent_signatures.files.size() && i < MAX_SIGNATURES; ++i)
    files.emplace_back(recent_signatures.files[i]);
  JsonMembers meta;
  for (auto it = recent_signatures.metadata.cbegin(); it != recent_signatures.metadata.cend(); ++it) {
    JsonMembers entry;
    if (it->has_name) entry.emplace_back(QStringLiteral("original_name"), Json(it->original_name));
    if (it->has_pinned) entry.emplace_back(QStringLiteral("pinned"), Json(it->pinned));
    meta.emplace_back(it.key(), Json::object(std::move(entry)));
  }
  // Keep the library's order stable in the file: newest first, then the rest.
  std::stable_sort(meta.begin(), meta.end(), [this](const auto& a, const auto& b) {
    const qsizetype ia = recent_signatures.files.indexOf(a.first),
                    ib = recent_signatures.files.indexOf(b.first);
    return (ia < 0 ? INT_MAX : ia) < (ib < 0 ? INT_MAX : ib);
  });
  const Json object = Json::object({{QStringLiteral("files"), Json(std::move(files))},
                                    {QStringLiteral("metadata"), Json::object(std::move(meta))}});
  try {
    QDir().mkpath(data_dir);
    platform::write_file_atomic(signatures_file,
                                platform::write_json(object, {.indent = 2, .ensure_ascii = false}), 0644,
                                platform::Durability::Unsynced);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[SIGNATURE] index not written: %s\n", e.what());
  }
}

bool SignatureController::add_signature(const QString& source, const QString& display_name) {
  const QString stored = _persist_signature_file(source, display_name);
  if (!names_file(stored)) return false;
  recent_signatures.files.removeAll(stored);
  recent_signatures.files.prepend(stored);
  while (recent_signatures.files.size() > MAX_SIGNATURES) recent_signatures.files.removeLast();
  save_recent_signatures();
  return true;
}

bool SignatureController::remove_signature(const QString& path) {
  if (!recent_signatures.files.contains(path)) return false;
  recent_signatures.files.removeAll(path);
  save_recent_signatures();
  return true;
}

bool SignatureController::is_inside_signatures_dir(const QString& path) const {
  if (path.isEmpty()) return false;
  const QString dir = resolved(signatures_dir);
  const QString file = resolved(path);
  return file.startsWith(dir + QLatin1Char('/')) && file.size() > dir.size() + 1;
}

bool SignatureController::delete_signature(const QString& path) {
  recent_signatures.files.removeAll(path);
  preview_cache.remove(path);
  const QString absolute = QFileInfo(path).absoluteFilePath();
  for (auto it = recent_signatures.metadata.begin(); it != recent_signatures.metadata.end();) {
    if (QFileInfo(it.key()).absoluteFilePath() == absolute)
      it = recent_signatures.metadata.erase(it);
    else
      ++it;
  }
  // Only the library's own copies are removed: an index entry may point
  // anywhere (an older library, or an edited index).
  if (names_file(path) && is_inside_signatures_dir(path)) QFile::remove(path);
  save_recent_signatures();
  return true;
}

bool SignatureController::is_signature_pinned(const QString& path) const {
  const auto it = recent_signatures.metadata.constFind(path);
  return it != recent_signatures.metadata.cend() && it->pinned;
}

void SignatureController::set_signature_pinned(const QString& path, bool pinned) {
  SignatureEntry& entry = recent_signatures.metadata[path];
  entry.pinned = pinned;
  entry.has_pinned = true;
  save_recent_signatures();
}

QString SignatureController::get_signature_display_name(const QString& path) const {
  auto it = recent_signatures.metadata.constFind(path);
  if (it == recent_signatures.metadata.cend() && !path.isEmpty())
    it = recent_signatures.metadata.constFind(QFileInfo(path).absoluteFilePath());
  if (it != recent_signatures.metadata.cend() && !it->original_name.trimmed().isEmpty())
    return it->original_name.trimmed();
  if (!path.isEmpty()) return base_name(path);
  return QStringLiteral("Signature");
}

QString SignatureController::sanitize_name(const QString& name) {
  QString s = name.trimmed();
  for (QChar& c : s)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0) || c == QLatin1Char('\n') ||
        c == QLatin1Char('\r'))
      c = QLatin1Char(' ');
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  return s.split(spaces, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

bool SignatureController::rename_signature(const QString& path, const QString& new_name) {
  if (!names_file(path)) return false;
  if (new_name.trimmed().isEmpty()) return false;
  const QString clean = sanitize_name(new_name);
  if (clean.isEmpty()) return false;
  SignatureEntry& entry = recent_signatures.metadata[path];
  entry.original_name = clean;
  entry.has_name = true;
  entry.has_pinned = true;
  save_recent_signatures();
  preview_cache.remove(path);
  return true;
}

QStringList SignatureController::get_all_signatures() {
  QStringList kept;
  for (const QString& f : recent_signatures.files)
    if (names_file(f)) kept.append(f);
  QHash<QString, SignatureEntry> meta;
  for (auto it = recent_signatures.metadata.cbegin(); it != recent_signatures.metadata.cend(); ++it)
    if (kept.contains(it.key())) meta.insert(it.key(), it.value());
  recent_signatures.files = kept;
  recent_signatures.metadata = meta;
  save_recent_signatures();
  return kept;
}

QStringList SignatureController::get_pinned_signatures() {
  QStringList out;
  for (const QString& f : get_all_signatures())
    if (is_signature_pinned(f)) out.append(f);
  return out;
}

QStringList SignatureController::get_regular_signatures() {
  QStringList out;
  for (const QString& f : get_all_signatures())
    if (!is_signature_pinned(f)) out.append(f);
  return out;
}

QPixmap SignatureController::get_signature_preview(const QString& path) {
  if (const auto it = preview_cache.constFind(path); it != preview_cache.cend()) return *it;
  const auto [pixmap, image] = ImageProcessor::process_signature_image(path, PREVIEW_SIZE, true, true, false);
  if (pixmap.isNull()) return {};
  preview_cache.insert(path, pixmap);
  return pixmap;
}

std::pair<QPixmap, QImage> SignatureController::process_and_load_signature(const QString& path, int max_size,
                                                                           const QString& display_name) {
  last_error_.clear();
  if (!names_file(path)) return {};
  auto result = ImageProcessor::process_signature_image(path, max_size, true, true, true);
  if (result.first.isNull()) return {};
  const QString name = display_name.trimmed().isEmpty() ? base_name(path) : display_name.trimmed();
  if (!add_signature(path, name)) {
    if (last_error_.isEmpty()) last_error_ = QStringLiteral("Signature file not found");
    return {};
  }
  return result;
}
