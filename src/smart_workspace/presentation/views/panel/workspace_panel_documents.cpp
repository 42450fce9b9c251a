// The Documents section's place in the panel: the case header, and a plain list of the
// case's linked documents until the documents tree (folders on disk, search, sort, menus)
// takes this page over.
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "smart_workspace/application/workflow_templates.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

void WorkspacePanel::_build_documents_section() {
  auto* page = new QWidget(section_stack);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(6);
  documents_tree = new QTreeWidget(page);
  documents_tree->setObjectName(QStringLiteral("wsDocumentsList"));
  documents_tree->setHeaderHidden(true);
  documents_tree->setMinimumHeight(120);
  documents_tree->setUniformRowHeights(true);
  // A double click opens the document, so it must not also fold or unfold a row.
  documents_tree->setExpandsOnDoubleClick(false);
  documents_empty = new QLabel(t(QStringLiteral("WS documents empty")), page);
  documents_empty->setObjectName(QStringLiteral("wsEmpty"));
  documents_empty->setAlignment(Qt::AlignCenter);
  documents_empty->setWordWrap(true);
  layout->addWidget(documents_tree, 1);
  layout->addWidget(documents_empty);
  // A path in the first role wins over a fingerprint in the second. Rows made by
  // _populate_documents carry only the fingerprint, so they go out as
  // open_case_document_requested; a row with neither does nothing.
  connect(documents_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    const QString path = item->data(0, Qt::UserRole).toString();
    const QString digest = item->data(0, Qt::UserRole + 1).toString();
    if (!path.isEmpty())
      emit open_case_file_requested(path);
    else if (!digest.isEmpty())
      emit open_case_document_requested(digest);
  });
  _register_section(QStringLiteral("documents"), page);
}

void WorkspacePanel::_populate_workspace_header(const sw::WorkspaceSnapshot& snapshot) {
  const sw::Workspace& w = snapshot.workspace;
  // The remind-later workspace is shown under a translated name instead of its stored one, which
  // is why retranslate_ui fills the header again.
  const QString label = sw::is_remind_later_workspace(w.workspace_id(), w.metadata.name)
                            ? sw::display_case_name(translator_)
                            : w.metadata.name;
  title_label->setText(t(sw::workspace_unit_label_key(work_environment_)) + QStringLiteral(": ") + label);
}

void WorkspacePanel::_populate_documents(const sw::WorkspaceSnapshot& snapshot) {
  // Repainting is held back while the rows are swapped. It must be switched on again below, so a
  // return added in between would leave the tree frozen.
  documents_tree->setUpdatesEnabled(false);
  documents_tree->clear();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(snapshot.documents.size());
  for (const sw::WorkspaceDocument& doc : snapshot.documents) {
    // Unlinked documents stay in the snapshot but get no row, so the tree can hold fewer rows than
    // were reserved.
    if (doc.unlinked_at) continue;
    // "a/b.pdf" is shown as "b.pdf". A name ending in a slash has no file part, so the full name
    // is shown instead.
    const QString name = QFileInfo(doc.display_name).fileName();
    auto* item = new QTreeWidgetItem(QStringList{name.isEmpty() ? doc.display_name : name});
    item->setToolTip(0, doc.display_name);
    item->setData(0, Qt::UserRole + 1, doc.document_fingerprint);
    rows << item;
  }
  // The items are made without a parent; the tree takes ownership of them here.
  documents_tree->addTopLevelItems(rows);
  documents_tree->setUpdatesEnabled(true);
  _update_empty_states();
  _update_section_titles();
}

void WorkspacePanel::_clear_documents() {
  documents_tree->clear();
  _update_empty_states();
}

int WorkspacePanel::_documents_top_level_count() const {
  // Gives 0 while there is no tree, so a caller need not know whether the section is built.
  return documents_tree ? documents_tree->topLevelItemCount() : 0;
}
