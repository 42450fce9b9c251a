// The case service at office sizes: the snapshot of a case with thousands of
// documents, and finding the case of a document among many cases and folders.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <vector>

#include "account_fixture.h"
#include "common.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

using namespace sw;

namespace {

using bench::digest;
using bench::figure;
using bench::median_ms;

// Creates the parent directories first, because QFile does not make them when it opens a file.
// WriteOnly truncates, so an earlier file at the path is replaced, and the destructor flushes and
// closes it before the caller goes on.
void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

// One case holding `documents` files on disk, linked and with known paths.
void snapshot_of_large_case(const QString& root, int documents) {
  const LocalStore store(root + QStringLiteral("/snapshot.db"));
  WorkspaceServiceParts parts;
  parts.store = store;
  WorkspaceService service(std::move(parts));
  // The case is created through the service so that its id exists before the rows below refer to
  // it.
  const QString id = service.create_workspace(QStringLiteral("Large")).workspace.workspace_id();
  const QString now = UtcTime::from_parts(2025, 1, 1).to_iso();
  // The rows go straight into the two tables instead of through link_document, with each insert
  // prepared once and reused for every document. Both statements live inside the callback because
  // they must not outlive the database handle.
  store.write([&](SQLite::Database& db) {
    SQLite::Statement link(
        db,
        "INSERT INTO workspace_documents (link_id, workspace_id, document_fingerprint,"
        " display_name, is_primary, sort_order, added_at, mime_kind, index_kind, last_seen_at,"
        " is_missing) VALUES (?, ?, ?, ?, ?, ?, ?, 'pdf', 'openable', ?, 0)");
    SQLite::Statement known(
        db,
        "INSERT INTO fingerprint_paths (document_fingerprint, last_known_path, display_name,"
        " last_seen_at) VALUES (?, ?, ?, ?)");
    for (int i = 0; i < documents; ++i) {
      const QString name = QStringLiteral("doc-%1.pdf").arg(i);
      const QString file = root + QStringLiteral("/files/") + name;
      write(file, QByteArray::number(i));
      // SQLite refuses new bindings on a statement that has run and not been reset. Reset keeps
      // the old values, but all eight placeholders are bound again here, so nothing carries over
      // from the previous document.
      link.reset();
      sql::bind_all(link, new_id(), id, digest(i), name, i == 0, i, now, now);
      link.exec();
      known.reset();
      // The same digest(i) keys both rows; it is what ties a linked document to its path on disk.
      sql::bind_all(known, digest(i), file, name, now);
      known.exec();
    }
  });
  const QString label = QStringLiteral("load_snapshot, %1 documents").arg(documents);
  figure(label + ", with missing-file check", median_ms(5, [&] { service.load_snapshot(id); }), "ms");
  figure(label + ", light refresh",
         median_ms(5, [&] { service.load_snapshot(id, std::nullopt, false, false); }), "ms");
}

// `cases` cases sharing `folders` folder links; one document per case linked by digest.
void find_case_among_many(const QString& root, int cases, int folders) {
  const LocalStore store(root + QStringLiteral("/find.db"));
  WorkspaceServiceParts parts;
  parts.store = store;
  // A fixed seed gives the same sequence on every run, so figures from different runs describe the
  // same data.
  std::mt19937 rng(7);
  bench::populate_account(store, {cases}, rng);
  WorkspaceService service(std::move(parts));
  QStringList ids;
  for (int i = 0; i < cases; ++i) ids << bench::case_id(i);
  // Links are dealt out in turn: with 50 cases, folder 57 is client-7/matter-57 and goes to case
  // 7. Each directory is made on disk before it is linked.
  for (int i = 0; i < folders; ++i) {
    const QString folder = root + QStringLiteral("/office/client-%1/matter-%2").arg(i % 50).arg(i);
    QDir().mkpath(folder);
    service.folder_link_repository().add_folder(ids.at(i % cases), folder);
  }
  const QString in_folder = root + QStringLiteral("/office/client-7/matter-257/brief.pdf");
  write(in_folder, "brief");
  // This file lies outside the office tree, so no folder link covers it and only the link_document
  // call below ties it to a case.
  const QString linked = root + QStringLiteral("/elsewhere/linked.pdf");
  write(linked, "linked");
  service.link_document(ids.at(cases / 2), linked);
  // Neither linked nor under a linked folder. Its bytes differ from those of the other two files,
  // so a digest of its content does not match theirs either.
  const QString stranger = root + QStringLiteral("/elsewhere/stranger.pdf");
  write(stranger, "stranger");

  const QString label =
      QStringLiteral("find_workspace_for_document, %1 cases, %2 folder links").arg(cases).arg(folders);
  figure(label + ", file in a linked folder",
         median_ms(7, [&] { service.find_workspace_for_document(in_folder); }), "ms");
  figure(label + ", file linked by digest",
         median_ms(7, [&] { service.find_workspace_for_document(linked); }), "ms");
  figure(label + ", file of no case", median_ms(5, [&] { service.find_workspace_for_document(stranger); }),
         "ms");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int documents : {500, 5000}) {
    QTemporaryDir dir;
    snapshot_of_large_case(dir.path(), documents);
  }
  // Both pairs hold 2.5 folder links per case (125 / 50 and 500 / 200), so the two runs differ in
  // scale and not in density.
  for (auto [cases, folders] : {std::pair{50, 125}, std::pair{200, 500}}) {
    QTemporaryDir dir;
    find_case_among_many(dir.path(), cases, folders);
  }
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}
