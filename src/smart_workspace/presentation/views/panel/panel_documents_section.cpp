// The Documents section of the panel: the tree of the case's folders on disk and its
// loose linked documents, search, sort, fold-all, the active marker, reveal, the add and
// context menus and the reaction to a drag. Every change leaves as a signal.
#include "smart_workspace/presentation/views/panel/panel_documents_section.h"

#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/ui/display_text.h"
#include "core/ui/style_builder.h"
#include "core/ui/toolbar_icons.h"
#include "platform/guarded.h"
#include "smart_workspace/application/workflow_templates.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/infrastructure/persistence/folder_link_repository.h"
#include "smart_workspace/presentation/shown_document.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"
#include "smart_workspace/presentation/views/panel/documents_menus.h"
#include "smart_workspace/presentation/views/panel/documents_row_texts.h"
#include "smart_workspace/presentation/views/panel/documents_tree_search.h"
#include "smart_workspace/presentation/views/panel/documents_tree_update.h"
#include "smart_workspace/presentation/views/panel/workspace_panel_host.h"
#include "translations/translation_manager.h"

namespace {

using Tree = DocumentsTreeWidget;

// The strokes are laid out on a 24 by 24 grid and scaled to the size asked for: at 18 the factor
// is 0.75, so each line of 14 units comes out 10.5 long. The pen is scaled along with them.
void paint_add_plus(QPainter& painter, qreal size, const QColor& color) {
  painter.scale(size / 24.0, size / 24.0);
  QPen pen = toolbar_icons::_pen(color, 2.2);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.drawLine(QPointF(12, 5), QPointF(12, 19));
  painter.drawLine(QPointF(5, 12), QPointF(19, 12));
}

const QString kFolder = QStringLiteral("folder");
const QString kFile = QStringLiteral("file");

// Gives one spelling to paths that are compared or used as keys in this section. A path that
// cannot be resolved comes back as it was given, so a folder that has gone can still be looked up.
QString resolved(const QString& path) {
  if (path.isEmpty()) return path;
  return sw::resolve_existing_or_not(QFileInfo(path).absoluteFilePath()).value_or(path);
}

// One build of the tree: the folders it lists share its reads of the case's links.
template <typename Links>
class DocumentsBuild {
 public:
  // Builds nest: a reveal opens folders, and a rebuild restores the open ones. Each holder raises
  // the section's depth, and only the last to leave empties the shared links, so an inner step
  // cannot drop what the outer one still uses. Once the depth is back at 0, the next build reads
  // the links anew.
  DocumentsBuild(int& depth, Links& links) : depth_(depth), links_(links) { ++depth_; }
  ~DocumentsBuild() {
    if (--depth_ == 0) links_.reset();
  }
  // A copy would lower the depth a second time and empty the links in the middle of a build.
  DocumentsBuild(const DocumentsBuild&) = delete;
  DocumentsBuild& operator=(const DocumentsBuild&) = delete;

 private:
  int& depth_;
  Links& links_;
};

}  // namespace

// ---------------------------------------------------------------- building the section

PanelDocumentsSection::PanelDocumentsSection(sw::Translator translator, QWidget* parent)
    : QWidget(parent), texts_(std::move(translator)), menus_(std::make_unique<DocumentsMenus>(*this)) {
  _build_ui();
}

// Defined here because the unique_ptr to DocumentsMenus needs the complete type to delete it.
PanelDocumentsSection::~PanelDocumentsSection() = default;

QString PanelDocumentsSection::t(const QString& key) const { return texts_.t(key); }

QString PanelDocumentsSection::shown_name(const QString& name) const { return texts_.shown_name(name); }

void PanelDocumentsSection::_build_ui() {
  QWidget* page = this;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(6);

  auto* toolbar = new QHBoxLayout;
  toolbar->setSpacing(4);
  documents_search = new QLineEdit(page);
  documents_search->setObjectName(QStringLiteral("wsDocumentsSearch"));
  documents_search->setClearButtonEnabled(true);
  toolbar->addWidget(documents_search, 1);
  documents_sort = new QComboBox(page);
  documents_sort->setObjectName(QStringLiteral("wsDocumentsSort"));
  documents_sort->setCursor(Qt::PointingHandCursor);
  documents_sort->setMaximumWidth(110);
  toolbar->addWidget(documents_sort);
  documents_fold_toggle = new QToolButton(page);
  documents_fold_toggle->setObjectName(QStringLiteral("wsDocumentsFoldToggle"));
  documents_fold_toggle->setFixedSize(30, 30);
  documents_fold_toggle->setCursor(Qt::PointingHandCursor);
  toolbar->addWidget(documents_fold_toggle);
  // Walks over the addresses of the two members, so each button is created and stored in its field
  // before it joins the toolbar.
  for (QToolButton** button : {&documents_add_btn, &documents_reply_btn}) {
    *button = new QToolButton(page);
    (*button)->setObjectName(QStringLiteral("wsDocumentsToolButton"));
    (*button)->setFixedSize(30, 30);
    (*button)->setToolButtonStyle(Qt::ToolButtonTextOnly);
    (*button)->setAutoRaise(false);
    (*button)->setCursor(Qt::PointingHandCursor);
    toolbar->addWidget(*button);
  }
  documents_add_btn->setText(QString::fromUtf8("\uFF0B"));
  // Must follow the loop, which gives both buttons the text-only style; the text set above stays
  // hidden behind the icon.
  documents_add_btn->setToolButtonStyle(Qt::ToolButtonIconOnly);  // its icon is set with the theme
  documents_reply_btn->setText(QString::fromUtf8("\U0001F528"));
  layout->addLayout(toolbar);

  documents_tree = new DocumentsTreeWidget(page);
  texts_.set_direction_of(documents_tree);
  documents_tree->setObjectName(QStringLiteral("wsDocumentsList"));
  documents_tree->setHeaderHidden(true);
  documents_tree->setMinimumHeight(120);
  documents_tree->setRootIsDecorated(true);
  documents_tree->setItemsExpandable(true);
  // A double click is handled by _on_document_item_activated, which flips the folder itself. With
  // Qt's own expansion on as well, one double click would flip it twice.
  documents_tree->setExpandsOnDoubleClick(false);
  documents_tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  documents_tree->setContextMenuPolicy(Qt::CustomContextMenu);
  documents_tree->set_folder_populate(
      [this](QTreeWidgetItem* item) { _populate_folder_children(item, true); });
  // Source and destination of a drag go through the same test: the path must lie in one of the
  // bound case's folders that were found on disk when the top level was last built.
  documents_tree->set_drop_source_check([this](const QString& path) { return _inside_case_folders(path); });
  documents_tree->set_drop_destination_check(
      [this](const QString& path) { return _inside_case_folders(path); });
  documents_empty = new QLabel(t(QStringLiteral("WS documents empty")), page);
  documents_empty->setObjectName(QStringLiteral("wsEmpty"));
  documents_empty->setAlignment(Qt::AlignCenter);
  documents_empty->setWordWrap(true);
  layout->addWidget(documents_tree, 1);
  layout->addWidget(documents_empty);

  // The search loads folders through the same function as the rest of the section. Each of its
  // steps is run inside a DocumentsBuild, so the folders listed during one step share their link
  // reads, and the links are read afresh for the next step.
  search_ = new DocumentsTreeSearch(
      documents_tree, documents_search, documents_filtering_,
      [this](QTreeWidgetItem* item) { _populate_folder_children(item, true); },
      [this](const std::function<void()>& step) {
        const DocumentsBuild build(documents_building_, documents_build_links_);
        step();
      },
      this);
  reveal_timer = new QTimer(this);
  reveal_timer->setSingleShot(true);
  reveal_timer->setInterval(REVEAL_DOCUMENT_DELAY_MS);

  // The path is read when the timer fires, not when it starts, so the last one asked for is
  // revealed.
  connect(reveal_timer, &QTimer::timeout, this, [this] {
    platform::guarded("panel-documents-reveal", [this] { reveal_document_path(later_reveal_path_); });
  });
  connect(documents_sort, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
    platform::guarded("panel-documents-sort", [this, index] { _on_documents_sort_changed(index); });
  });
  connect(documents_fold_toggle, &QToolButton::clicked, this,
          [this] { platform::guarded("panel-documents-fold", [this] { _toggle_documents_fold_all(); }); });
  connect(documents_add_btn, &QToolButton::clicked, this, [this] {
    platform::guarded("panel-documents-add", [this] {
      QMenu menu(this);
      // New documents go to the folder that belongs to the current row, worked out when the button
      // is pressed.
      menus_->populate_add_menu(&menu, menus_->target_folder_of(documents_tree->currentItem()));
      menu.exec(documents_add_btn->mapToGlobal(documents_add_btn->rect().bottomLeft()));
    });
  });
  connect(documents_reply_btn, &QToolButton::clicked, this,
          [this] { emit generate_legal_reply_requested(); });
  connect(documents_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    platform::guarded("panel-documents-activate", [this, item] { _on_document_item_activated(item); });
  });
  connect(documents_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    platform::guarded("panel-documents-expand", [this, item] { _on_documents_item_expanded(item); });
  });
  connect(documents_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    platform::guarded("panel-documents-collapse", [this, item] { _on_documents_item_collapsed(item); });
  });
  connect(documents_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    platform::guarded("panel-documents-menu", [this, pos] {
      // No menu comes back for some positions, and then nothing opens. Otherwise exec() returns
      // once the menu is closed, and deleteLater() frees it after the running events are done with
      // it.
      QMenu* menu = menus_->build_context_menu(pos);
      if (!menu) return;
      menu->exec(documents_tree->viewport()->mapToGlobal(pos));
      menu->deleteLater();
    });
  });
  connect(documents_tree, &DocumentsTreeWidget::move_file_to_folder_requested, this,
          &PanelDocumentsSection::move_document_to_folder_requested);
  connect(documents_tree, &DocumentsTreeWidget::drag_state_changed, this, [this](bool active) {
    platform::guarded("panel-documents-drag", [this, active] { _on_documents_drag_state(active); });
  });

  documents_search->setPlaceholderText(t(QStringLiteral("WS documents search placeholder")));
  documents_add_btn->setToolTip(t(QStringLiteral("WS add documents")));
  documents_reply_btn->setToolTip(t(QStringLiteral("WS tool generate legal reply tip")));
  _fill_documents_sort_combo();
  _sync_documents_fold_toggle_button();
}

// ---------------------------------------------------------------- the case binding

void PanelDocumentsSection::bind_snapshot(const sw::WorkspaceSnapshot& snapshot, bool later) {
  // The copy is what a later rebuild works from: a change of language or sort order, a manual
  // refresh and a deferred update have no snapshot handed to them.
  last_snapshot_ = snapshot;
  active_document_fingerprint_ = snapshot.active_document_fingerprint;
  // Compared before the new id is stored below. The path of the shown file belongs to the former
  // case and would otherwise go on deciding the active row. With no case bound before, this counts
  // as a change too.
  if (workspace_id_ != snapshot.workspace.workspace_id()) {
    active_document_path_.reset();
    // Hidden, the tree would keep the place the case before was scrolled to.
    documents_tree->scrollToTop();
  }
  workspace_id_ = snapshot.workspace.workspace_id();
  // The same case again (after a save, a sync, a switch between its documents): only
  // the rows that differ change. In a large case re-listing its open folders took as
  // long as the rest of the bind: the caller may have it done apart, a turn later.
  if (later && documents_case_id_ == workspace_id_ && !documents_tree->folders_only())
    documents_update_due_ = true;
  else
    _update_documents(snapshot);
}

// With forget_active false the marker's fingerprint and path outlive the case, so they still apply
// when one is bound again.
void PanelDocumentsSection::unbind(bool forget_active) {
  workspace_id_.reset();
  last_snapshot_.reset();
  _clear_documents();
  if (!forget_active) return;
  active_document_fingerprint_.reset();
  active_document_path_.reset();
}

// Carries out the update that bind_snapshot() put off. It runs only if the tree still belongs to
// the bound case; after an unbind or a change of case the request is dropped, as the flag is
// cleared either way.
void PanelDocumentsSection::update_documents_if_due() {
  if (documents_update_due_ && last_snapshot_ && documents_case_id_ == workspace_id_)
    _update_documents(*last_snapshot_);
  documents_update_due_ = false;
}

// ---------------------------------------------------------------- look and language

void PanelDocumentsSection::apply_theme(const ThemeColors& colors) {
  // Drawn, not a glyph: the fonts of a plain install have no full-width plus.
  documents_add_btn->setIcon(
      toolbar_icons::_icon(18, paint_add_plus, QColor(style::color(colors, QStringLiteral("text_primary")))));
}

// The rows carry finished texts, so they are built anew instead of merged. The combo is refilled
// too, since its entries are translated.
void PanelDocumentsSection::retranslate_ui() {
  // The toolbar, the empty label, and the tree rebuilt in the new language.
  documents_empty->setText(t(QStringLiteral("WS documents empty")));
  documents_search->setPlaceholderText(t(QStringLiteral("WS documents search placeholder")));
  _fill_documents_sort_combo();
  _sync_documents_fold_toggle_button();
  documents_add_btn->setToolTip(t(QStringLiteral("WS add documents")));
  documents_reply_btn->setToolTip(t(QStringLiteral("WS tool generate legal reply tip")));
  if (last_snapshot_ && workspace_id_) _populate_documents(*last_snapshot_);
}

// ---------------------------------------------------------------- row texts

qint64 PanelDocumentsSection::_path_added_timestamp(const QFileInfo& info, const QString& full_path,
                                                    const QMap<QString, sw::WorkspaceDocument>& links) const {
  // The date of the link wins over those of the file, so copying or editing a file does not move a
  // linked document in the order. Without a link the birth time counts, then the last change, then
  // 0, which sorts last. Micros are divided by 1000 to match Qt's milliseconds: 5,000,000 becomes
  // 5,000.
  const auto link = links.constFind(full_path);
  if (link != links.constEnd()) return link->added_at.micros() / 1000;
  const QDateTime born = info.birthTime();
  // Not every file system records a birth time; an invalid one or one at the epoch falls through
  // to the time of the last change.
  if (born.isValid() && born.toMSecsSinceEpoch() != 0) return born.toMSecsSinceEpoch();
  const QDateTime modified = info.lastModified();
  return modified.isValid() ? modified.toMSecsSinceEpoch() : 0;
}

// ---------------------------------------------------------------- loading folders

void PanelDocumentsSection::_populate_folder_children(QTreeWidgetItem* item, bool force) {
  // Lists one folder from disk and replaces all its rows. Pointers to its former children are
  // dangling afterwards, so callers must fetch the children again. The folder's own item stays the
  // same.
  if (!item) return;
  const QString path = item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString();
  if (path.isEmpty()) return;
  if (!QFileInfo(path).isDir()) {
    // The folder went away (deleted, or its drive unmounted) while the tree showed it.
    qDeleteAll(item->takeChildren());
    // Marks the row as unreadable in its data, so the state stays with the item after the message
    // has gone.
    item->setData(0, Qt::UserRole + 10, QString::fromLatin1(DocumentsRowTexts::UNREADABLE));
    emit status_message(t(QStringLiteral("WS case folder unavailable"))
                            .replace(QStringLiteral("{name}"),
                                     shown_name(item->data(0, Tree::DOC_BARE_LABEL_ROLE).toString())));
    return;
  }
  // Noted before the children are taken away, so that the label and the expansion can be put back
  // as they were.
  const bool was_open = item->isExpanded();
  qDeleteAll(item->takeChildren());
  bool ok = false;
  const QList<QTreeWidgetItem*> rows = _folder_rows(path, &ok);
  // When the listing fails the folder stays without rows; only its label is renewed.
  if (!ok) {
    texts_.relabel_folder(item, was_open);
    return;
  }
  item->addChildren(rows);
  texts_.relabel_folder(item, was_open);
  if (force && was_open) item->setExpanded(true);
  // The shown document's row, listed now, takes a highlight nobody holds. A shown tree
  // scrolls to it, opening the folders above it, which hold it listed already: they are
  // only relabelled, never listed again under the caller (a search slice walking them).
  if (!documents_tree->currentItem()) {
    const auto shown = std::find_if(rows.cbegin(), rows.cend(),
                                    [this](QTreeWidgetItem* row) { return _marked_active(row); });
    if (shown != rows.cend()) {
      // The former value is put back instead of plain false, because a caller may have switched
      // the flag on for its own work.
      const bool filtering = std::exchange(documents_filtering_, true);
      documents_tree->setCurrentItem(*shown);
      documents_filtering_ = filtering;
    }
  }
}

// Gives the case's links keyed by file path, for one folder or, with no folder given, for the
// whole case. Outside a build nothing is kept, and a given folder is always read on its own.
QMap<QString, sw::WorkspaceDocument> PanelDocumentsSection::_case_links_by_path(
    const std::optional<QString>& folder) {
  // A few folders (a reveal, the open ones after a save) read only their own files'
  // links; a build that lists more reads the whole case once.
  constexpr int kFolderReadsBeforeWhole = 4;
  const bool building = documents_building_ > 0;
  BuildLinks& cache = documents_build_links_;
  // The whole map answers for any folder, so once it is read no further query is made in this
  // build.
  if (building && cache.whole) return *cache.whole;
  if (building && folder) {
    const auto found = cache.by_folder.constFind(*folder);
    if (found != cache.by_folder.constEnd()) return *found;
  }
  // Within a build the first four folders, at cache sizes 0 to 3, are read singly. The fifth finds
  // four entries, reads the whole case, and every later folder is served from that.
  const bool one_folder = folder && (!building || cache.by_folder.size() < kFolderReadsBeforeWhole);
  QMap<QString, sw::WorkspaceDocument> links;
  sw::WorkspaceService* service = host_ ? host_->case_service() : nullptr;
  if (service && workspace_id_) {
    try {
      const std::optional<sw::LocalStore::ReadScope> reads = _reads();
      links = one_folder ? service->document_links_in_folder(*workspace_id_, *folder)
                         : service->document_links_by_path(*workspace_id_);
    } catch (const std::exception&) {
      // A failed read counts as no links: the files are still listed, only without fingerprints
      // and link dates. During a build the empty result is cached like any other, so the query is
      // not tried again for each folder.
      links.clear();
    }
  }
  if (building) {
    if (one_folder)
      cache.by_folder.insert(*folder, links);
    else
      cache.whole = links;
  }
  return links;
}

// Makes the rows of one folder without attaching them; the caller takes them over. When the folder
// cannot be read, ok is false and the list is empty, which differs from an empty folder, where ok
// stays true.
QList<QTreeWidgetItem*> PanelDocumentsSection::_folder_rows(const QString& path, bool* ok) {
  QFileInfoList entries = texts_.entries_of(path, ok);
  if (!*ok) return {};
  ++folders_listed_;
  // Entries of a resolved folder are resolved already unless they are links themselves.
  const QString base = resolved(path);
  // Only symbolic links cost a resolution of their own. For a plain file the path is put together:
  // base "/cases/a" and "x.pdf" give "/cases/a/x.pdf", the form the link map is searched with.
  auto full_of = [&base](const QFileInfo& info) {
    return info.isSymLink() ? resolved(info.absoluteFilePath()) : base + QLatin1Char('/') + info.fileName();
  };
  // A link to a file elsewhere is found under its target's path: the whole case is read.
  const bool all_here = std::none_of(entries.cbegin(), entries.cend(), [&](const QFileInfo& info) {
    // Links to folders do not matter here, as a folder's row takes nothing from the map. A link
    // whose target lies in this same folder is covered by the folder's own read as well.
    return info.isSymLink() && !info.isDir() && QFileInfo(full_of(info)).path() != base;
  });
  const QMap<QString, sw::WorkspaceDocument> links =
      _case_links_by_path(all_here ? std::optional<QString>(base) : std::nullopt);
  QHash<QString, qint64> dates;
  // Dates are gathered once before sorting, since the comparison runs many times per entry and
  // would otherwise ask the disk each time.
  if (documents_sort_mode_ == QLatin1String("date_desc"))
    for (const QFileInfo& info : entries)
      dates.insert(info.absoluteFilePath(), _path_added_timestamp(info, full_of(info), links));
  std::stable_sort(entries.begin(), entries.end(), [&](const QFileInfo& a, const QFileInfo& b) {
    // Folders come before files in both orders. By date the newest is first, and equal dates are
    // settled by name without regard to case. Names that differ only in case keep the order in
    // which they were read.
    if (a.isDir() != b.isDir()) return a.isDir();
    if (documents_sort_mode_ == QLatin1String("date_desc")) {
      const qint64 da = dates.value(a.absoluteFilePath());
      const qint64 db = dates.value(b.absoluteFilePath());
      if (da != db) return da > db;
    }
    return a.fileName().toLower() < b.fileName().toLower();
  });
  QList<QTreeWidgetItem*> rows;
  // Worked out once for the folder, since resolving the shown file's path again for each row would
  // touch the disk.
  const std::optional<QString> target = _active_document_target();
  for (const QFileInfo& info : entries) {
    const QString full = full_of(info);
    if (info.isDir()) {
      rows << texts_.make_folder_row(full, info.fileName());
      continue;
    }
    auto* row = new QTreeWidgetItem;
    const QString kind = sw::classify_path(full).first;
    row->setData(0, Tree::DOC_ITEM_TYPE_ROLE, kFile);
    row->setData(0, Tree::DOC_FILE_PATH_ROLE, full);
    row->setData(0, Tree::DOC_BARE_LABEL_ROLE, info.fileName());
    row->setData(0, MIME_KIND_ROLE, kind);
    row->setData(0, FILE_STAMP_ROLE, DocumentsTreeUpdate::file_stamp(info));
    // A file the case has no link for still gets its row, only without a fingerprint. It can be
    // opened by its path, and it cannot be marked active by digest.
    const auto link = links.constFind(full);
    if (link != links.constEnd()) {
      row->setData(0, Qt::UserRole, link->document_fingerprint);
      if (link->logical_document_id) row->setData(0, 257, *link->logical_document_id);
    }
    row->setText(0, texts_.file_row(kind, info.fileName(), _is_active_row(row, target)));
    rows << row;
  }
  return rows;
}

// Runs for every expansion reported by the tree, by click or by code. An ordinary one lists the
// folder again, so opening a folder also shows what has changed on disk.
void PanelDocumentsSection::_on_documents_item_expanded(QTreeWidgetItem* item) {
  if (Tree::kind_of(item) != kFolder) return;
  const QString folder = resolved(item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString());
  documents_expanded_folders_.insert(folder);
  emit folder_open_changed(folder, true);
  // The filter and a drag open rows they have just loaded; reloading would undo them.
  if (documents_filtering_ || documents_tree->folders_only()) {
    texts_.relabel_folder(item, true);
    return;
  }
  _populate_folder_children(item, true);
  texts_.relabel_folder(item, true);
  // The rows just loaded know nothing of the filter, so it is applied once more while a search
  // text is set.
  if (!search_->needle().isEmpty()) search_->apply(search_->needle());
}

// Only this folder leaves the remembered set. Open folders below it stay there, so they open again
// when this one is listed anew.
void PanelDocumentsSection::_on_documents_item_collapsed(QTreeWidgetItem* item) {
  if (Tree::kind_of(item) != kFolder) return;
  const QString folder = resolved(item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString());
  documents_expanded_folders_.remove(folder);
  emit folder_open_changed(folder, false);
  texts_.relabel_folder(item, false);
}

// ---------------------------------------------------------------- building the tree

void PanelDocumentsSection::_remember_expanded_folders(const QString& case_id) {
  // The set belongs to one case and is emptied for another. For the same case open folders are
  // added and none removed; removal is left to the collapse handler and fold-all. This is also
  // where the tree's case id changes, so a caller that must know whether the case is new has to
  // compare before this call.
  if (documents_case_id_ != case_id)
    documents_expanded_folders_.clear();
  else
    for (int i = 0; i < documents_tree->topLevelItemCount(); ++i)
      Tree::walk_rows(documents_tree->topLevelItem(i), [this](QTreeWidgetItem* item) {
        if (Tree::kind_of(item) == kFolder && item->isExpanded())
          documents_expanded_folders_.insert(resolved(item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString()));
      });
  documents_case_id_ = case_id;
}

// Builds the first level: a row for each registered folder that exists, then the loose documents,
// which lie in no case's folder. It also refills documents_case_folders_, which the drag checks
// use. The rows are returned unattached, so a full rebuild and a merge can share this function.
// Without a service the result is empty.
QList<QTreeWidgetItem*> PanelDocumentsSection::_top_level_rows(const sw::WorkspaceSnapshot& snapshot) {
  documents_case_folders_.clear();
  sw::WorkspaceService* service = host_ ? host_->case_service() : nullptr;
  QList<QTreeWidgetItem*> rows;
  if (!service) return rows;
  const std::optional<sw::LocalStore::ReadScope> reads = _reads();
  const QString case_id = snapshot.workspace.workspace_id();
  QStringList all_folders;  // registered, existing or not
  QList<sw::FolderLink> folder_links;
  try {
    folder_links = service->list_folder_links(case_id);
  } catch (const std::exception&) {
    folder_links.clear();
  }
  for (const sw::FolderLink& link : folder_links) {
    const QString folder = resolved(link.folder_path);
    // Added before the check on disk: a document under a registered folder that is missing just
    // now must not turn up as a loose file.
    all_folders << folder;
    if (!QFileInfo(link.folder_path).isDir()) continue;
    documents_case_folders_ << folder;
    rows << texts_.make_folder_row(link.folder_path, link.label.value_or(QString()));
  }
  // Points into the snapshot's document list instead of copying each document, so it is good only
  // while that snapshot lives, which covers this call.
  struct Loose {
    const sw::WorkspaceDocument* doc;
    QString path;
  };
  QList<Loose> loose;
  // One query for the paths of the files outside the folders, the few a case of
  // thousands of files in folders has: those inside are their folders' rows.
  QHash<QString, QString> paths;
  try {
    paths = service->known_paths_outside(case_id, all_folders);
  } catch (const std::exception&) {
    paths.clear();
  }
  // A content is known by the path it was last seen at, which may be a byte copy in
  // another case's folder: that file is the other case's, not a loose file of this one.
  QStringList other_folders;
  // The folders of other cases matter only when there is a candidate for a loose row, so that
  // query is skipped when there is none.
  if (!paths.isEmpty()) {
    try {
      for (const sw::FolderLink& link : service->list_all_folder_links())
        if (link.workspace_id != case_id) other_folders << link.folder_path;
    } catch (const std::exception&) {
      other_folders.clear();
    }
  }
  // One resolver serves all documents of this build.
  sw::PathResolver resolver;
  for (const sw::WorkspaceDocument& doc : snapshot.documents) {
    if (doc.unlinked_at) continue;
    const auto found = paths.constFind(doc.document_fingerprint);
    // A document whose path is not known outside the folders, or whose file is no longer there,
    // gets no loose row.
    if (found == paths.constEnd() || !resolver.is_file(*found)) continue;
    const QString absolute = QFileInfo(*found).absoluteFilePath();
    const QString full = resolver.resolve(absolute).value_or(*found);
    // A path equal to the folder itself does not count as inside it; only something below does.
    const auto holds = [&](const QString& folder) {
      return full != folder && sw::folder_contains(folder, full);
    };
    const bool inside = std::any_of(all_folders.cbegin(), all_folders.cend(), holds) ||
                        std::any_of(other_folders.cbegin(), other_folders.cend(), holds);
    // The resolved path served only for the comparison; the row keeps the path as it was recorded.
    if (!inside) loose.append({&doc, *found});
  }
  // Loose rows have their own sort, by display name or by the date they were added with the newest
  // first. They are not mixed with the folders above.
  if (documents_sort_mode_ == QLatin1String("name")) {
    std::stable_sort(loose.begin(), loose.end(), [](const Loose& a, const Loose& b) {
      return a.doc->display_name.toLower() < b.doc->display_name.toLower();
    });
  } else {
    std::stable_sort(loose.begin(), loose.end(), [](const Loose& a, const Loose& b) {
      return a.doc->added_at.micros() > b.doc->added_at.micros();
    });
  }
  for (const Loose& entry : loose) {
    auto* row = new QTreeWidgetItem;
    const sw::WorkspaceDocument& doc = *entry.doc;
    row->setData(0, Tree::DOC_ITEM_TYPE_ROLE, kFile);
    row->setData(0, Tree::DOC_FILE_PATH_ROLE, entry.path);
    row->setData(0, Tree::DOC_BARE_LABEL_ROLE, doc.display_name);
    row->setData(0, MIME_KIND_ROLE, doc.mime_kind);
    row->setData(0, Qt::UserRole, doc.document_fingerprint);
    if (doc.logical_document_id) row->setData(0, 257, *doc.logical_document_id);
    // Provisional, by fingerprint alone. _mark_active_document() runs at the end of each build and
    // corrects the text when the shown file's path decides otherwise.
    const bool active = snapshot.active_document_fingerprint &&
                        *snapshot.active_document_fingerprint == doc.document_fingerprint;
    row->setText(0, texts_.file_row(doc.mime_kind, doc.display_name, active));
    rows << row;
  }
  return rows;
}

// Builds the tree from nothing. The open folders and the highlight are read off the old rows, so
// both must be noted before clear(); afterwards there would be no current row, and the highlight
// would always move to the shown document. The search queue is dropped first as well, because its
// items are about to be deleted.
void PanelDocumentsSection::_populate_documents(const sw::WorkspaceSnapshot& snapshot) {
  documents_update_due_ = false;
  _remember_expanded_folders(snapshot.workspace.workspace_id());
  search_->drop_queue();
  const DocumentsBuild build(documents_building_, documents_build_links_);
  const bool follow = _highlight_on_shown_document();
  documents_tree->setUpdatesEnabled(false);
  documents_tree->clear();
  documents_tree->addTopLevelItems(_top_level_rows(snapshot));
  _restore_expanded_folders();
  documents_tree->setUpdatesEnabled(true);
  _finish_documents_build(follow);
}

// Merges the new state into the rows on screen, so that those which still hold keep their place
// and expansion. With every_open_folder set, no links are handed over for comparison, which is how
// a manual refresh asks for the open folders to be listed again.
void PanelDocumentsSection::_update_documents(const sw::WorkspaceSnapshot& snapshot, bool every_open_folder) {
  documents_update_due_ = false;
  // Another case, or a drag that has styled the rows: built anew.
  if (documents_case_id_ != snapshot.workspace.workspace_id() || documents_tree->folders_only()) {
    _populate_documents(snapshot);
    return;
  }
  _remember_expanded_folders(snapshot.workspace.workspace_id());
  search_->drop_queue();
  const DocumentsBuild build(documents_building_, documents_build_links_);
  const bool follow = _highlight_on_shown_document();
  // The open folders whose rows still hold stay as they are: in a large case listing
  // them all again took longer than the rest of the update.
  std::optional<QHash<QString, QString>> links_now;
  if (!every_open_folder) {
    // Maps each fingerprint still linked to its logical id, with an empty string for a document
    // that has none. Documents taken out of the case are left out.
    QHash<QString, QString> links;
    links.reserve(snapshot.documents.size());
    for (const sw::WorkspaceDocument& doc : snapshot.documents)
      if (!doc.unlinked_at)
        links.insert(doc.document_fingerprint, doc.logical_document_id.value_or(QString()));
    links_now = std::move(links);
  }
  documents_tree->setUpdatesEnabled(false);
  DocumentsTreeUpdate update(
      documents_tree, texts_, std::move(links_now),
      [this](const QString& path, bool* ok) { return _folder_rows(path, ok); },
      [this](QTreeWidgetItem* item) { _populate_folder_children(item, true); });
  update.merge_rows(nullptr, _top_level_rows(snapshot));
  // Opens remembered folders that are closed now. Those already open were dealt with by the merge
  // and are not listed a second time.
  _restore_expanded_folders(false);
  documents_tree->setUpdatesEnabled(true);
  _finish_documents_build(follow);
}

// The common end of both ways to build. Marking comes first, then a set search text is applied to
// the new rows, and rows_changed goes out only when the tree or the empty label is in place.
void PanelDocumentsSection::_finish_documents_build(bool follow) {
  _mark_active_document(follow);
  if (!search_->needle().isEmpty()) search_->start();
  _update_empty_state();
  emit rows_changed();
  if (pending_reveal_path_) {
    const QString path = *pending_reveal_path_;
    pending_reveal_path_.reset();
    // Waits for the next turn of the event loop, so the reveal starts after this build has ended.
    // The pending path was cleared above, so it is served once, and with this section as context
    // the call lapses if the section is destroyed first.
    QTimer::singleShot(0, this, [this, path] {
      platform::guarded("panel-documents-reveal", [this, &path] { reveal_document_path(path); });
    });
  }
}

void PanelDocumentsSection::refresh_documents_from_snapshot(const sw::WorkspaceSnapshot& snapshot) {
  last_snapshot_ = snapshot;
  _update_documents(snapshot);
}

// Uses the last snapshot but goes to the disk for every open folder, unlike the refresh above,
// which brings a new snapshot and lets unchanged folders stay.
void PanelDocumentsSection::refresh_documents_popover() {
  if (last_snapshot_ && workspace_id_) _update_documents(*last_snapshot_, true);
}

void PanelDocumentsSection::_restore_expanded_folders(bool reload_open) {
  if (documents_expanded_folders_.isEmpty()) return;
  // A copy, because opening a folder runs the expansion handler, which inserts into the member
  // while this walk is still reading.
  const QSet<QString> remembered = documents_expanded_folders_;
  std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
    if (Tree::kind_of(item) != kFolder) return;
    // The walk stops at a folder that is not remembered, so a remembered one below it is not
    // reached and stays closed.
    if (!remembered.contains(resolved(item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString()))) return;
    if (!item->isExpanded())
      item->setExpanded(true);  // loads through the expansion handler
    else if (reload_open)
      _populate_folder_children(item, true);
    // Counted after the folder was opened, since its rows may have been loaded only by that.
    for (int i = 0; i < item->childCount(); ++i) visit(item->child(i));
  };
  for (int i = 0; i < documents_tree->topLevelItemCount(); ++i) visit(documents_tree->topLevelItem(i));
}

// The set of open folders and the tree's case id are kept, so binding the same case again opens
// the same folders.
void PanelDocumentsSection::_clear_documents() {
  search_->drop_queue();
  documents_tree->clear();
  documents_case_folders_.clear();
  _update_empty_state();
}

void PanelDocumentsSection::_update_empty_state() {
  const bool has_rows = top_level_count() > 0;
  documents_tree->setVisible(has_rows);
  documents_empty->setVisible(!has_rows);
}

int PanelDocumentsSection::top_level_count() const {
  return documents_tree ? documents_tree->topLevelItemCount() : 0;
}

bool PanelDocumentsSection::_inside_case_folders(const QString& path) const {
  if (path.isEmpty()) return false;
  const QString full = resolved(path);
  return std::any_of(documents_case_folders_.cbegin(), documents_case_folders_.cend(),
                     [&](const QString& folder) { return sw::folder_contains(folder, full); });
}

// ---------------------------------------------------------------- sort and fold

void PanelDocumentsSection::set_documents_sort_mode(const QString& mode) {
  documents_sort_mode_ = mode == QLatin1String("name") ? QStringLiteral("name") : QStringLiteral("date_desc");
  _fill_documents_sort_combo();
}

void PanelDocumentsSection::_fill_documents_sort_combo() {
  // Without the blocker the refill would pass for a choice by the user: the first entry added
  // becomes current, so with "name" in force the handler would switch to "date_desc", save it and
  // rebuild the tree.
  const QSignalBlocker block(documents_sort);
  documents_sort->clear();
  documents_sort->addItem(t(QStringLiteral("WS documents sort date")), QStringLiteral("date_desc"));
  documents_sort->addItem(t(QStringLiteral("WS documents sort name")), QStringLiteral("name"));
  documents_sort->setToolTip(t(QStringLiteral("WS documents sort tip")));
  const int index = documents_sort->findData(documents_sort_mode_);
  documents_sort->setCurrentIndex(index < 0 ? 0 : index);
}

void PanelDocumentsSection::_on_documents_sort_changed(int index) {
  // An index of -1 gives an empty mode, which the check below turns away together with a choice of
  // the order already in force.
  const QString mode = documents_sort->itemData(index).toString();
  if ((mode != QLatin1String("date_desc") && mode != QLatin1String("name")) || mode == documents_sort_mode_)
    return;
  documents_sort_mode_ = mode;
  if (host_) {
    try {
      host_->save_documents_sort_mode(mode);
    } catch (const std::exception&) {
      // the new order still applies
    }
  }
  if (last_snapshot_ && workspace_id_) _populate_documents(*last_snapshot_);
}

// The button follows its own flag, set by its clicks: folders opened or closed one by one do not
// change what the next click does.
void PanelDocumentsSection::_sync_documents_fold_toggle_button() {
  documents_fold_toggle->setText(documents_fold_all_ ? QStringLiteral("▸▸") : QStringLiteral("▾▾"));
  documents_fold_toggle->setToolTip(t(documents_fold_all_ ? QStringLiteral("WS collapse all folders tip")
                                                          : QStringLiteral("WS expand all folders tip")));
}

void PanelDocumentsSection::_toggle_documents_fold_all() {
  // Held for the whole action, so the many folders opened below share one set of link reads.
  const DocumentsBuild build(documents_building_, documents_build_links_);
  if (!documents_fold_all_) {
    {
      // The signal is blocked because the search is started directly below, with the text already
      // empty. The filter has to go first, so that unfolding works on all rows.
      const QSignalBlocker block(documents_search);
      documents_search->clear();
    }
    search_->start();
    documents_filtering_ = true;  // expand_all_folders loads each row itself
    documents_tree->expand_all_folders();
    documents_filtering_ = false;
    // The expansion handler does not load while the flag above is set, so this pass goes over the
    // finished tree, records each open folder and gives it its open label.
    for (int i = 0; i < documents_tree->topLevelItemCount(); ++i)
      Tree::walk_rows(documents_tree->topLevelItem(i), [this](QTreeWidgetItem* item) {
        if (Tree::kind_of(item) == kFolder && item->isExpanded()) {
          documents_expanded_folders_.insert(resolved(item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString()));
          texts_.relabel_folder(item, true);
        }
      });
    documents_fold_all_ = true;
  } else {
    documents_tree->collapse_all_folders();
    // Emptied as a whole: the set may still hold folders remembered under a closed parent, which
    // would open again at the next rebuild.
    documents_expanded_folders_.clear();
    documents_fold_all_ = false;
  }
  _sync_documents_fold_toggle_button();
}

// ---------------------------------------------------------------- active marker and reveal

void PanelDocumentsSection::set_active_document(const std::optional<QString>& fingerprint,
                                                const std::optional<QString>& active_file_path) {
  active_document_fingerprint_ = fingerprint;
  active_document_path_ = active_file_path;
  _mark_active_document(true);
}

// The answer has three forms. Nothing means that no row may be marked; an empty string means that
// no path is known and the fingerprint decides; any other value is the resolved path a row must
// have. What the window shows takes precedence over the path given by set_active_document().
std::optional<QString> PanelDocumentsSection::_active_document_target() const {
  std::optional<QString> path;
  if (shown_) path = shown_->shows_document() ? shown_->file_path() : QString();
  // A window without a document marks none, whichever document its case last had.
  if (path && path->isEmpty()) return std::nullopt;
  if (!path) path = active_document_path_;
  return path && !path->isEmpty() ? resolved(*path) : QString();
}

bool PanelDocumentsSection::_is_active_row(const QTreeWidgetItem* item,
                                           const std::optional<QString>& target) const {
  if (!target) return false;
  // The shown file decides when it is known: a case's snapshot names its first document
  // when loaded for no document, and equal files in two places share one digest.
  // Rows hold resolved paths (a loose row its recorded one): compared as text, so that a
  // tree of thousands of rows is not resolved again at every save.
  if (!target->isEmpty()) return item->data(0, Tree::DOC_FILE_PATH_ROLE).toString() == *target;
  // An empty digest matches nothing; otherwise every file row without a fingerprint would count as
  // active.
  const QString digest = active_document_fingerprint_.value_or(QString());
  return !digest.isEmpty() && item->data(0, Qt::UserRole).toString() == digest;
}

// Goes over the rows already loaded and sets the marker in their texts. With select it also moves
// the highlight to the shown document, or takes it away when no loaded row matches; without it the
// user's choice is left alone.
void PanelDocumentsSection::_mark_active_document(bool select) {
  const std::optional<QString> target = _active_document_target();
  QTreeWidgetItem* shown = nullptr;
  for (int i = 0; i < documents_tree->topLevelItemCount(); ++i)
    Tree::walk_rows(documents_tree->topLevelItem(i), [&](QTreeWidgetItem* item) {
      if (Tree::kind_of(item) != kFile) return;
      const bool active = _is_active_row(item, target);
      // By digest several rows can be active, such as two equal files. All are marked, but only
      // the first is highlighted.
      if (active && !shown) shown = item;
      const QString text = texts_.file_row(item->data(0, MIME_KIND_ROLE).toString(),
                                           item->data(0, Tree::DOC_BARE_LABEL_ROLE).toString(), active);
      // Rows whose text is right already are skipped, so a save in a large tree changes only the
      // rows whose marker moved.
      if (item->text(0) != text) item->setText(0, text);
    });
  if (!select) return;
  if (shown) {
    documents_tree->setCurrentItem(shown);
  } else {
    documents_tree->clearSelection();
    documents_tree->setCurrentItem(nullptr);
  }
}

bool PanelDocumentsSection::_highlight_on_shown_document() const {
  // A row the user picked keeps the highlight through a rebuild; the shown document's
  // row, or none, hands it to the shown document's row after it.
  const QTreeWidgetItem* current = documents_tree->currentItem();
  return !current || _marked_active(current);
}

// Reads the marker from the text the row shows, not from the active document. It therefore still
// recognises the row marked last when the active document has changed and the rows have not been
// marked again.
bool PanelDocumentsSection::_marked_active(const QTreeWidgetItem* item) const {
  return Tree::kind_of(item) == kFile &&
         item->text(0) == texts_.file_row(item->data(0, MIME_KIND_ROLE).toString(),
                                          item->data(0, Tree::DOC_BARE_LABEL_ROLE).toString(), true);
}

// Goes down only through folders that contain the target and lists each anew on the way, so a file
// saved a moment ago is found. Loose rows are not searched. If nothing matches, the highlight and
// the scroll position are left alone.
void PanelDocumentsSection::reveal_document_path(const QString& path) {
  if (path.isEmpty()) return;
  const DocumentsBuild build(documents_building_, documents_build_links_);
  const QString target = resolved(path);
  std::function<QTreeWidgetItem*(QTreeWidgetItem*)> search =
      [&](QTreeWidgetItem* folder) -> QTreeWidgetItem* {
    _populate_folder_children(folder, true);
    // Opening runs the expansion handler, which may list the folder again and delete the rows made
    // above. The children must therefore be fetched after this line, as the loop does.
    folder->setExpanded(true);
    for (int i = 0; i < folder->childCount(); ++i) {
      QTreeWidgetItem* child = folder->child(i);
      const QString kind = Tree::kind_of(child);
      if (kind == kFile && resolved(child->data(0, Tree::DOC_FILE_PATH_ROLE).toString()) == target)
        return child;
      // If the matching subfolder does not hold the file after all, the loop goes on with the next
      // child.
      if (kind == kFolder &&
          sw::folder_contains(resolved(child->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString()), target))
        if (QTreeWidgetItem* found = search(child)) return found;
    }
    return nullptr;
  };
  for (int i = 0; i < documents_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = documents_tree->topLevelItem(i);
    if (Tree::kind_of(top) != kFolder) continue;
    if (!sw::folder_contains(resolved(top->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString()), target)) continue;
    if (QTreeWidgetItem* found = search(top)) {
      documents_tree->setCurrentItem(found);
      documents_tree->scrollToItem(found);
      return;
    }
  }
}

void PanelDocumentsSection::reveal_document_path_later(const QString& path) {
  later_reveal_path_ = path;
  // Starting a running timer begins its wait again, so several requests in quick succession end in
  // one reveal, of the last path.
  reveal_timer->start();
}

void PanelDocumentsSection::expand_case_folder_roots() {
  const DocumentsBuild build(documents_building_, documents_build_links_);
  for (int i = 0; i < documents_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = documents_tree->topLevelItem(i);
    if (Tree::kind_of(top) != kFolder) continue;
    // Recorded here as well, since a root that is open already does not reach the expansion
    // handler. The restoring walk below stops at any folder not in the set, so without this entry
    // the folders under that root would stay closed.
    documents_expanded_folders_.insert(resolved(top->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString()));
    // An open root is listed directly; a closed one loads through the handler when it is opened.
    if (top->isExpanded())
      _populate_folder_children(top, true);
    else
      top->setExpanded(true);
  }
  // Listed anew, the folders below came back closed: those open before open again.
  _restore_expanded_folders(false);
}

// ---------------------------------------------------------------- menus and actions

void PanelDocumentsSection::set_documents_adding(bool adding) {
  if (documents_add_btn) documents_add_btn->setEnabled(!adding);
}

QPoint PanelDocumentsSection::reply_menu_position() const {
  // Lower left corner of the button in screen coordinates, or the mouse position while there is no
  // button.
  return documents_reply_btn ? documents_reply_btn->mapToGlobal(documents_reply_btn->rect().bottomLeft())
                             : QCursor::pos();
}

std::optional<QString> PanelDocumentsSection::take_documents_add_dest() {
  return menus_->take_add_destination();
}

void PanelDocumentsSection::_on_document_item_activated(QTreeWidgetItem* item) {
  if (!item) return;
  const QString kind = Tree::kind_of(item);
  if (kind == kFolder) {
    // Rows are loaded before the toggle, so a folder not listed until now has something to show
    // when it opens.
    if (item->childCount() == 0) _populate_folder_children(item, true);
    item->setExpanded(!item->isExpanded());
    return;
  }
  if (kind != kFile) return;
  // The path is preferred, as it names the very file of this row, while equal files share one
  // digest. The digest is used only for a row without a path, and a row with neither does nothing.
  const QString path = item->data(0, Tree::DOC_FILE_PATH_ROLE).toString();
  const QString digest = item->data(0, Qt::UserRole).toString();
  if (!path.isEmpty())
    emit open_case_file_requested(path);
  else if (!digest.isEmpty())
    emit open_case_document_requested(digest);
}

void PanelDocumentsSection::_on_documents_drag_state(bool active) {
  // Only the start of a drag is handled here.
  if (!active) return;
  if (!documents_search->text().isEmpty()) {
    {
      // Blocked so that clearing the text does not start a search of its own; start() below brings
      // back the filtered rows before the tree goes over to showing folders.
      const QSignalBlocker block(documents_search);
      documents_search->clear();
    }
    search_->start();
  }
  documents_tree->set_drop_hint_prefix(QString::fromUtf8("\u2B07  ") + t(QStringLiteral("WS drop here")) +
                                       QString::fromUtf8(" \u00B7 "));
  // The hint text is set before this call. While the mode lasts, expansions only relabel their
  // folder, and an update from a snapshot builds the tree anew instead of merging into rows the
  // drag has styled.
  documents_tree->enter_folders_only_drag_mode();
  emit status_message(t(QStringLiteral("WS documents drag hint")));
}
