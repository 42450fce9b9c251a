/*
 * Keeps a small library of signature images on disk, with a list that holds their order, names and
 * pins. A new image is copied under a name made from its bytes and then goes to the front of the
 * list. Edits to the list go through update_index, which locks, re-reads, changes and writes the
 * file, then takes the result as the copy in memory. Listings refresh that copy first, while
 * lookups of pins and display names read it as it stands. A damaged list is rebuilt from the
 * images in the folder.
 */
#include "controllers/signature/signature_controller.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <cstdio>
#include <exception>
#include <functional>

#include "platform/atomic_file.h"
#include "platform/data_notices.h"
#include "platform/data_paths.h"
#include "platform/log.h"
#include "utils/image_processor.h"

using platform::Json;
using platform::JsonArray;
using platform::JsonMembers;

namespace {

// Drops only the last extension: "a.b.png" gives "a.b".
QString base_name(const QString& path) { return QFileInfo(path).completeBaseName(); }

bool names_file(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// A path with links and "..", resolved as far as it exists.
QString resolved(const QString& path) {
  const QFileInfo info(path);
  // canonicalFilePath is empty for a path that does not exist. Then the parent folder is resolved
  // and the name put back; if the parent is missing too, the path is only cleaned as text.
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
  // Loading may rebuild and write the index, so the folders and both paths have to be set up
  // before it.
  recent_signatures = load_recent_signatures();
  preview_cache.clear();
}

namespace {

enum class IndexState { Missing, Read, Damaged };

// The index as the file holds it, with paths whose files have gone left out.
// A file that cannot be read, is not JSON, or holds neither an object nor a
// list is damaged.
IndexState read_index(const QString& file, RecentSignatures& store) {
  store = RecentSignatures();
  if (!QFileInfo::exists(file)) return IndexState::Missing;
  QByteArray text;
  if (!platform::read_file(file, text)) return IndexState::Damaged;
  const std::optional<Json> parsed = platform::parse_json(text);
  if (!parsed) return IndexState::Damaged;

  // Keeps the strings that name a file present now, each once and at its first place. Other items
  // are passed over without making the index count as damaged.
  const auto existing = [](const JsonArray& items) {
    QStringList files;
    for (const Json& item : items) {
      const QString* path = std::get_if<QString>(&item.value());
      if (path && names_file(*path) && !files.contains(*path)) files.append(*path);
    }
    return files;
  };

  // A bare list is accepted too: it gives the files, with no names or pins.
  if (const auto* array = std::get_if<JsonArray>(&parsed->value())) {
    store.files = existing(*array);
    return IndexState::Read;
  }
  const auto* object = std::get_if<Json::Object>(&parsed->value());
  if (!object) return IndexState::Damaged;

  if (const Json* files = member(*parsed, "files"))
    if (const auto* items = std::get_if<JsonArray>(&files->value())) store.files = existing(*items);
  if (const Json* meta = member(*parsed, "metadata")) {
    if (const auto* entries = std::get_if<Json::Object>(&meta->value())) {
      for (const auto& [key, value] : entries->members) {
        SignatureEntry entry;
        // A missing or wrongly typed field keeps its default and its has_ flag stays false, so
        // write_index leaves it out again.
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
  return IndexState::Read;
}

bool is_image_name(const QString& name) {
  static const QStringList suffixes = {QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                       QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("webp"),
                                       QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("heic"),
                                       QStringLiteral("heif")};
  return suffixes.contains(QFileInfo(name).suffix().toLower());
}

}  // namespace

// Another window or instance writes the same index: one at a time, each
// re-reading what is there and changing only what it changes.
class SignatureIndexLock {
 public:
  explicit SignatureIndexLock(const QString& index) : lock_(index + QStringLiteral(".lock")) {
    // A lock file older than 30 seconds may be taken for one left behind.
    lock_.setStaleLockTime(30000);
    if (!lock_.tryLock(5000)) platform::log("SIGNATURE", "index lock not taken: " + index);
  }

 private:
  QLockFile lock_;
};

RecentSignatures SignatureController::read_current_index() {
  RecentSignatures store;
  // A missing index is not damage: it gives an empty store. This first read takes no lock, since
  // only a rebuild has to write.
  if (read_index(signatures_file, store) != IndexState::Damaged) return store;
  SignatureIndexLock lock(signatures_file);
  // Another instance may have mended it meanwhile.
  if (read_index(signatures_file, store) != IndexState::Damaged) return store;
  return rebuild_damaged_index();
}

// Both callers hold the index lock, so this takes none itself: QLockFile is not recursive, and a
// second lock here would wait on the first.
RecentSignatures SignatureController::rebuild_damaged_index() {
  // The images are all still in the folder: list them again, newest first.
  RecentSignatures store;
  QDir dir(signatures_dir);
  // QDir::Time sorts by modification time, which persist_signature_file copies from the source.
  // The order therefore follows the age of the source images, not the moment they were added.
  const QFileInfoList images = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
  for (const QFileInfo& image : images) {
    if (!is_image_name(image.fileName())) continue;
    if (store.files.size() >= MAX_SIGNATURES) break;
    // The folder holds no names or pins, so the metadata stays empty and a rebuilt entry shows its
    // file's base name until it is renamed.
    store.files.append(image.absoluteFilePath());
  }
  const QString aside = platform::keep_aside(signatures_file);
  platform::report_data_notice(
      {platform::DataNoticeKind::SignaturesRebuilt, signatures_file,
       QStringLiteral("the list of signatures cannot be read; %1 listed again from the signatures folder")
           .arg(store.files.size()),
       aside});
  // A file that could not be moved aside is not replaced either.
  if (!aside.isEmpty()) write_index(store);
  return store;
}

RecentSignatures SignatureController::load_recent_signatures() { return read_current_index(); }

QString SignatureController::persist_signature_file(const QString& source, const QString& display_name) {
  last_error_.clear();
  // The path comes back unchanged; add_signature makes the same check on the result and reports
  // false.
  if (!names_file(source)) return source;
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    last_error_ = in.errorString();
    return {};
  }
  const QByteArray bytes = in.readAll();
  in.close();
  // The same bytes with the same extension lead to the same path, so importing an image twice
  // reuses the stored copy. 16 hex digits are 64 of the digest's 160 bits.
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
  const QFileInfo info(source);
  // "scan.JPG" keeps ".JPG", "scan" gets ".png", and "scan." gets a lone ".".
  const QString suffix = info.suffix().isEmpty() && !info.fileName().endsWith(QLatin1Char('.'))
                             ? QStringLiteral(".png")
                             : QLatin1Char('.') + info.suffix();
  const QString stored = QDir(signatures_dir).absoluteFilePath(digest + suffix);
  if (!QFileInfo::exists(stored)) {
    try {
      QDir().mkpath(signatures_dir);
      struct stat st {};
      // The mask drops the file type bits of st_mode and keeps the permissions, so the copy gets
      // the source's mode, or 0644 when stat fails.
      const unsigned mode =
          ::stat(QFile::encodeName(source).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;
      platform::write_file_atomic(stored, bytes, mode, platform::Durability::Unsynced);
      QFile copy(stored);
      // setFileTime works only on an open file, hence the reopening after the atomic write.
      if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
      }
    } catch (const std::exception& e) {
      // Listing the source instead would put a file outside the folder in the
      // library, which a later delete would then remove.
      last_error_ = QString::fromUtf8(e.what());
      platform::log("SIGNATURE", "cannot store " + source + ": " + QString::fromUtf8(e.what()));
      return {};
    }
  }
  // A name already on record wins, then display_name, then the source's base name. Importing known
  // bytes again under another file name therefore keeps the first name.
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
  // Only the copy in memory changes here; add_signature carries the name into the index file.
  recent_signatures.metadata.insert(stored, entry);
  return stored;
}

bool SignatureController::write_index(const RecentSignatures& store) {
  // Expects the caller to hold the index lock, as all three callers do.
  JsonArray files;
  for (int i = 0; i < store.files.size() && i < MAX_SIGNATURES; ++i) files.emplace_back(store.files[i]);
  JsonMembers meta;
  for (auto it = store.metadata.cbegin(); it != store.metadata.cend(); ++it) {
    JsonMembers entry;
    if (it->has_name) entry.emplace_back(QStringLiteral("original_name"), Json(it->original_name));
    if (it->has_pinned) entry.emplace_back(QStringLiteral("pinned"), Json(it->pinned));
    meta.emplace_back(it.key(), Json::object(std::move(entry)));
  }
  // Keep the library's order stable in the file: newest first, then the rest.
  std::stable_sort(meta.begin(), meta.end(), [&store](const auto& a, const auto& b) {
    // QHash has no fixed order, so entries are sorted by their place in files. Unlisted ones
    // compare as INT_MAX and go last: files b, a with entries a, c, b gives b, a, c.
    const qsizetype ia = store.files.indexOf(a.first), ib = store.files.indexOf(b.first);
    return (ia < 0 ? INT_MAX : ia) < (ib < 0 ? INT_MAX : ib);
  });
  const Json object = Json::object({{QStringLiteral("files"), Json(std::move(files))},
                                    {QStringLiteral("metadata"), Json::object(std::move(meta))}});
  // A failed write is logged, raised as a data notice and returned as false; no std::exception
  // leaves this method.
  try {
    QDir().mkpath(data_dir);
    platform::write_file_atomic(signatures_file,
                                platform::write_json(object, {.indent = 2, .ensure_ascii = false}), 0644,
                                platform::Durability::Unsynced);
    return true;
  } catch (const std::exception& e) {
    platform::log("SIGNATURE", "index not written: " + QString::fromUtf8(e.what()));
    platform::report_data_notice(
        {platform::DataNoticeKind::SignaturesNotSaved, signatures_file, QString::fromUtf8(e.what()), {}});
    return false;
  }
}

void SignatureController::save_recent_signatures() {
  // Nothing is re-read here, so this copy replaces whatever the file holds; edits use update_index
  // to keep the changes of other instances.
  SignatureIndexLock lock(signatures_file);
  write_index(recent_signatures);
}

void SignatureController::update_index(const std::function<void(RecentSignatures&)>& change) {
  // The lock spans the read, the change and the write, so no other instance's edit can fall in
  // between and be lost. The change callback must not call anything that takes this lock again.
  SignatureIndexLock lock(signatures_file);
  RecentSignatures store;
  if (read_index(signatures_file, store) == IndexState::Damaged) store = rebuild_damaged_index();
  // The limit is applied after the change: an eleventh signature put in front pushes out the last
  // one. Its name and pin go in the sweep below, while its image file stays in the folder.
  change(store);
  while (store.files.size() > MAX_SIGNATURES) store.files.removeLast();
  // Entries of paths no longer listed go with this write.
  for (auto it = store.metadata.begin(); it != store.metadata.end();) {
    if (store.files.contains(it.key()))
      ++it;
    else
      it = store.metadata.erase(it);
  }
  write_index(store);
  // Taken whether or not the write succeeded, so this window goes on with the changed list.
  recent_signatures = store;
}

bool SignatureController::add_signature(const QString& source, const QString& display_name) {
  // Names already given (here or in another window) win over the new one.
  recent_signatures = read_current_index();
  const QString stored = persist_signature_file(source, display_name);
  // Catches both failures of the step before: an empty path when copying failed, and the source's
  // own path when it names no file.
  if (!names_file(stored)) return false;
  // Copied out now, because update_index works on a fresh store read from the file and then
  // replaces recent_signatures with it.
  const SignatureEntry mine = recent_signatures.metadata.value(stored);
  update_index([&](RecentSignatures& store) {
    // Removing before prepending moves a signature that is already listed to the front instead of
    // listing it twice.
    store.files.removeAll(stored);
    store.files.prepend(stored);
    SignatureEntry& entry = store.metadata[stored];
    // Another window may have named the image since the first read; that name stays, and this one
    // only fills a gap.
    if (entry.original_name.isEmpty()) {
      entry.original_name = mine.original_name;
      entry.has_name = true;
    }
    entry.has_pinned = true;
  });
  return true;
}

bool SignatureController::remove_signature(const QString& path) {
  recent_signatures = read_current_index();
  if (!recent_signatures.files.contains(path)) return false;
  // Only the list is changed here: the sweep in update_index then drops the name and pin, and the
  // image file is left alone.
  update_index([&](RecentSignatures& store) { store.files.removeAll(path); });
  return true;
}

bool SignatureController::is_inside_signatures_dir(const QString& path) const {
  if (path.isEmpty()) return false;
  const QString dir = resolved(signatures_dir);
  const QString file = resolved(path);
  // Both sides are resolved, so links and ".." cannot mislead the comparison. The added slash
  // keeps "/d/signatures2/x.png" from matching "/d/signatures", and the length test rules out the
  // bare folder.
  return file.startsWith(dir + QLatin1Char('/')) && file.size() > dir.size() + 1;
}

bool SignatureController::delete_signature(const QString& path) {
  preview_cache.remove(path);
  const QString absolute = QFileInfo(path).absoluteFilePath();
  update_index([&](RecentSignatures& store) {
    store.files.removeAll(path);
    for (auto it = store.metadata.begin(); it != store.metadata.end();) {
      // Keys are compared as absolute paths, so an entry stored under a relative spelling of the
      // same path goes too.
      if (QFileInfo(it.key()).absoluteFilePath() == absolute)
        it = store.metadata.erase(it);
      else
        ++it;
    }
  });
  // Only the library's own copies are removed: an index entry may point
  // anywhere (an older library, or an edited index).
  if (names_file(path) && is_inside_signatures_dir(path)) QFile::remove(path);
  return true;
}

bool SignatureController::is_signature_pinned(const QString& path) const {
  const auto it = recent_signatures.metadata.constFind(path);
  return it != recent_signatures.metadata.cend() && it->pinned;
}

void SignatureController::set_signature_pinned(const QString& path, bool pinned) {
  // An entry made here for a path that is not in the list is swept out again by update_index, so
  // pinning lasts only for listed signatures.
  update_index([&](RecentSignatures& store) {
    SignatureEntry& entry = store.metadata[path];
    entry.pinned = pinned;
    entry.has_pinned = true;
  });
}

QString SignatureController::get_signature_display_name(const QString& path) const {
  auto it = recent_signatures.metadata.constFind(path);
  // A relative path gets a second try in absolute form, the form persist_signature_file uses for
  // its keys.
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
  // Splitting and rejoining collapses the blanks made above: " a/b\n c " becomes "a b c", and "//"
  // becomes empty.
  return s.split(spaces, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

bool SignatureController::rename_signature(const QString& path, const QString& new_name) {
  if (!names_file(path)) return false;
  if (new_name.trimmed().isEmpty()) return false;
  const QString clean = sanitize_name(new_name);
  // A name such as "/" passes the blank test above but has nothing left once sanitized.
  if (clean.isEmpty()) return false;
  update_index([&](RecentSignatures& store) {
    SignatureEntry& entry = store.metadata[path];
    entry.original_name = clean;
    entry.has_name = true;
    entry.has_pinned = true;
  });
  preview_cache.remove(path);
  return true;
}

QStringList SignatureController::get_all_signatures() {
  // A listing reads what the file holds now (other windows' changes included)
  // and writes nothing: files gone leave the index with its next change.
  recent_signatures = read_current_index();
  QHash<QString, SignatureEntry> meta;
  for (auto it = recent_signatures.metadata.cbegin(); it != recent_signatures.metadata.cend(); ++it)
    if (recent_signatures.files.contains(it.key())) meta.insert(it.key(), it.value());
  // Entries without a listed file leave the copy in memory too, so later lookups cannot find them.
  recent_signatures.metadata = meta;
  return recent_signatures.files;
}

QStringList SignatureController::get_pinned_signatures() {
  QStringList out;
  // get_all_signatures runs once, before the loop, and refreshes the copy that is_signature_pinned
  // then reads.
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
  // A failure is not cached, so the next call tries the file again.
  if (pixmap.isNull()) return {};
  preview_cache.insert(path, pixmap);
  return pixmap;
}

std::pair<QPixmap, QImage> SignatureController::process_and_load_signature(const QString& path, int max_size,
                                                                           const QString& display_name) {
  last_error_.clear();
  if (!names_file(path)) return {};
  // Processing comes before adding, so a file that yields no picture never enters the library.
  auto result = ImageProcessor::process_signature_image(path, max_size, true, true, true);
  if (result.first.isNull()) return {};
  const QString name = display_name.trimmed().isEmpty() ? base_name(path) : display_name.trimmed();
  if (!add_signature(path, name)) {
    // An empty reason here means that copying raised no error, for example when the source
    // vanished after the check above.
    if (last_error_.isEmpty()) last_error_ = QStringLiteral("Signature file not found");
    return {};
  }
  return result;
}
