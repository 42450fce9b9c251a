#pragma once
// Logical documents (a document of a case across its contents), their versions, and
// the local search index.
#include <QList>
#include <optional>

#include "smart_workspace/domain/document_records.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

class LogicalDocumentRepository {
 public:
  explicit LogicalDocumentRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  LogicalDocument create(const QString& workspace_id, const QString& title,
                         const std::optional<QString>& doc_type = std::nullopt,
                         const QString& lifecycle_status = QStringLiteral("draft")) const;
  // Upsert; updated_at is written as the record holds it (not stamped).
  const LogicalDocument& save(const LogicalDocument& document) const;
  std::optional<LogicalDocument> get(const QString& logical_document_id) const;
  // Newest updated_at first.
  QList<LogicalDocument> list_for_workspace(const QString& workspace_id) const;

 private:
  LocalStore store_;
};

class DocumentVersionRepository {
 public:
  explicit DocumentVersionRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  // Supersedes the current versions and stores a new current one, in one transaction.
  DocumentVersion create_current(const QString& logical_document_id, const QString& fingerprint,
                                 const std::optional<QString>& version_label = std::nullopt) const;
  // Upsert; a stored row only takes the label and status.
  const DocumentVersion& save(const DocumentVersion& version) const;
  // Newest created_at first.
  QList<DocumentVersion> list_for_logical_document(const QString& logical_document_id) const;
  std::optional<DocumentVersion> get(const QString& version_id) const;

 private:
  LocalStore store_;
};

class SearchRepository {
 public:
  explicit SearchRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  // One row per content in the whole account: a digest already indexed keeps its row id
  // and moves to this row's case.
  SearchDocumentRow upsert(const SearchDocumentRow& row) const;
  // Rows containing every word of the query (title, kind, status or text; the words'
  // own % and _ match literally), highest rank then most recently accessed first.
  QList<SearchDocumentRow> search(const QString& query,
                                  const std::optional<QString>& workspace_id = std::nullopt,
                                  int limit = 25) const;
  void delete_for_workspace(const QString& workspace_id) const;

 private:
  LocalStore store_;
};

}  // namespace sw
