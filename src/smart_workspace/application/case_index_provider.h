#pragma once
// A read-only view of a case's files for pickers outside the workspace (the
// appendix dialog's case file picker).
#include <QList>
#include <QString>

namespace sw {

class WorkspaceService;

struct CaseAttachmentEntry {
  QString display_name;
  QString path;
  QString mime_kind;
  QString index_kind;
  bool operator==(const CaseAttachmentEntry&) const = default;
};

class CaseIndexProvider {
 public:
  explicit CaseIndexProvider(const WorkspaceService& service) : service_(service) {}
  // The case's existing linked files first, then the indexable files under its
  // folder; with openable_only, PDFs only.
  QList<CaseAttachmentEntry> list_for_case(const QString& workspace_id, bool openable_only = false) const;

 private:
  const WorkspaceService& service_;
};

}  // namespace sw
