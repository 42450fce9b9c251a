#pragma once
// The Documents section of the case panel: the tree of the case's folders on disk and
// its loose linked documents, search in slices, sort, fold-all, folder rows with their
// counts, the active marker, reveal, the add and context menus (built by its
// DocumentsMenus) and the reaction to a drag. It keeps the state behind them; the panel
// frame lays it out and hands it the case it binds. Every change the user asks for
// leaves as one of its signals.
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/settings/theme_manager.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/translator.h"
#include "smart_workspace/presentation/views/panel/documents_row_texts.h"
#include "smart_workspace/presentation/views/panel/documents_tree_search.h"
#include "smart_workspace/presentation/views/panel/documents_tree_update.h"
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"

class QComboBox;
class QFileInfo;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;
class QTreeWidgetItem;
class DocumentsMenus;
class ShownDocument;
class WorkspacePanelHost;

class PanelDocumentsSection : public QWidget {
  Q_OBJECT
  // Tests read the widgets through it to check what the section shows.
  friend class WorkspacePanelProbe;
  // Builds the section's menus from its tree and case and sends their choices as its signals.
  friend class DocumentsMenus;

 public:
  static constexpr int DOCUMENTS_SEARCH_DEBOUNCE_MS = DocumentsTreeSearch::DEBOUNCE_MS;
  static constexpr int REVEAL_DOCUMENT_DELAY_MS = 450;
  static constexpr int MIME_KIND_ROLE = DocumentsTreeUpdate::MIME_KIND_ROLE;
  // A file row's size and time of change on disk when its folder was listed.
  static constexpr int FILE_STAMP_ROLE = DocumentsTreeUpdate::FILE_STAMP_ROLE;

  PanelDocumentsSection(sw::Translator translator, QWidget* parent = nullptr);
  ~PanelDocumentsSection() override;

  void set_host(WorkspacePanelHost* host) { host_ = host; }
  // Where the tree's reads of the case run: on the connection the window keeps for its
  // reads (each read opens and checks a connection of its own without it).
  using ReadScopeMaker = std::function<std::optional<sw::LocalStore::ReadScope>()>;
  void set_read_scope(ReadScopeMaker read_scope) { read_scope_ = std::move(read_scope); }
  // The document the window shows (null: the section cannot tell which it is).
  void set_shown_document(const ShownDocument* shown) { shown_ = shown; }

  // ---- the case binding, routed by the panel ----
  // later: the same case bound again (a save, a switch between its documents) leaves
  // its tree as it is until update_documents_if_due().
  void bind_snapshot(const sw::WorkspaceSnapshot& snapshot, bool later = false);
  // The case's data read again without its tree (a cloud sync's lists).
  void remember_snapshot(const sw::WorkspaceSnapshot& snapshot) { last_snapshot_ = snapshot; }
  // No case: the tree empties; with forget_active the shown document is forgotten too.
  void unbind(bool forget_active);
  void update_documents_if_due();
  void refresh_documents_from_snapshot(const sw::WorkspaceSnapshot& snapshot);
  // Re-reads the tree from disk (files renamed or deleted outside go away).
  void refresh_documents_popover();

  void set_active_document(const std::optional<QString>& fingerprint,
                           const std::optional<QString>& active_file_path = std::nullopt);
  void schedule_reveal_document(const QString& path) { pending_reveal_path_ = path; }
  void reveal_document_path(const QString& path);
  // Reveals the path once the reveal timer fires (the window's wait after opening a file).
  void reveal_document_path_later(const QString& path);
  void expand_case_folder_roots();
  // The folder the last add request named (none: the case's folder), once.
  std::optional<QString> take_documents_add_dest();
  // The add button is off while files are being added.
  void set_documents_adding(bool adding);
  // Where the reply kinds' menu opens: under the reply button, in global coordinates.
  QPoint reply_menu_position() const;
  // "date_desc" or "name" (anything else reads as "date_desc"); the window sets the
  // stored mode once, the section reports changes through its host.
  void set_documents_sort_mode(const QString& mode);
  const QString& documents_sort_mode() const { return documents_sort_mode_; }
  const QSet<QString>& documents_expanded_folders() const { return documents_expanded_folders_; }
  bool documents_fold_all() const { return documents_fold_all_; }
  bool documents_search_running() const { return search_->running(); }
  // Rows at the top of the tree: the count its section button shows.
  int top_level_count() const;
  // Folders listed (their entries read from disk, their files' links from the case) so far.
  int folders_listed() const { return folders_listed_; }
  // Folders read from disk so far: listed, or looked at to tell whether their rows hold.
  int folders_read() const { return texts_.folders_read(); }

  // A file, folder or case name as the rows and status line show it: in a right-to-left
  // language in its own order ("החלטה 12.03.2026.pdf").
  QString shown_name(const QString& name) const;

  void apply_theme(const ThemeColors& colors);
  void retranslate_ui();

 signals:
  void open_case_document_requested(const QString& document_fingerprint);
  void open_case_file_requested(const QString& file_path);
  void remove_document_requested(const QString& file_path, const QString& document_fingerprint);
  void remove_folder_requested(const QString& folder_path);
  void rename_document_requested(const QString& file_path, const QString& document_fingerprint);
  void add_case_files_requested();
  void index_case_folder_requested();
  void create_case_subfolder_requested();
  void generate_legal_reply_requested();
  void attach_to_current_document_requested(const QString& file_path);
  void move_document_to_folder_requested(const QString& file_path, const QString& destination_folder);
  // A line for the panel's status line.
  void status_message(const QString& message);
  // The tree's top-level rows were built again (the section's count may differ).
  void rows_changed();
  // The user opened or closed a folder's row (the folder's resolved path).
  void folder_open_changed(const QString& folder, bool open);

 private:
  QString t(const QString& key) const;
  void _build_ui();
  void _populate_documents(const sw::WorkspaceSnapshot& snapshot);
  void _clear_documents();
  void _update_empty_state();

  void _populate_folder_children(QTreeWidgetItem* item, bool force = true);
  void _on_document_item_activated(QTreeWidgetItem* item);
  void _on_documents_drag_state(bool active);
  void _toggle_documents_fold_all();
  void _on_documents_sort_changed(int index);
  void _fill_documents_sort_combo();
  void _sync_documents_fold_toggle_button();
  void _on_documents_item_expanded(QTreeWidgetItem* item);
  void _on_documents_item_collapsed(QTreeWidgetItem* item);
  // The shown document, resolved: the window's, else the one last named; empty when
  // neither is known (the case's active document decides); none when the window
  // says it shows no document.
  std::optional<QString> _active_document_target() const;
  bool _is_active_row(const QTreeWidgetItem* item, const std::optional<QString>& target) const;
  // Marks the shown document's rows; with `select` its row becomes the current one.
  void _mark_active_document(bool select);
  // Whether a path lies in one of the case's registered folders (resolved, whole components).
  bool _inside_case_folders(const QString& path) const;

  // Opens the remembered folders that are shown closed; reload_open also lists again
  // those already open (a tree built anew has none).
  void _restore_expanded_folders(bool reload_open = true);
  // The tree's top-level rows for the snapshot: the registered folders, then the linked
  // files outside them. Sets the case's folders.
  QList<QTreeWidgetItem*> _top_level_rows(const sw::WorkspaceSnapshot& snapshot);
  // The rows of a folder's entries; `ok` false when it cannot be listed.
  QList<QTreeWidgetItem*> _folder_rows(const QString& path, bool* ok);
  // The tree shows the snapshot's rows by changing only the rows that differ: rows that
  // stay keep their place in the view, their opened folders and the selection.
  // every_open_folder: each open folder is listed again, whether its rows hold or not.
  void _update_documents(const sw::WorkspaceSnapshot& snapshot, bool every_open_folder = false);
  void _remember_expanded_folders(const QString& case_id);
  // `follow`: the highlight goes to the shown document's row.
  void _finish_documents_build(bool follow);
  bool _highlight_on_shown_document() const;
  bool _marked_active(const QTreeWidgetItem* item) const;
  // The case's links by resolved path, read once while a build of the tree lists
  // folders; with a folder, at least its files' (the first few folders of a build
  // read only their own).
  QMap<QString, sw::WorkspaceDocument> _case_links_by_path(
      const std::optional<QString>& folder = std::nullopt);
  qint64 _path_added_timestamp(const QFileInfo& info, const QString& full_path,
                               const QMap<QString, sw::WorkspaceDocument>& links) const;

  // ---- widgets ----
  DocumentsTreeWidget* documents_tree = nullptr;
  QLabel* documents_empty = nullptr;
  QLineEdit* documents_search = nullptr;
  QComboBox* documents_sort = nullptr;
  QToolButton* documents_fold_toggle = nullptr;
  QToolButton* documents_add_btn = nullptr;
  QToolButton* documents_reply_btn = nullptr;
  DocumentsTreeSearch* search_ = nullptr;
  QTimer* reveal_timer = nullptr;

  DocumentsRowTexts texts_;
  std::unique_ptr<DocumentsMenus> menus_;
  WorkspacePanelHost* host_ = nullptr;
  ReadScopeMaker read_scope_;
  std::optional<sw::LocalStore::ReadScope> _reads() const {
    if (read_scope_) return read_scope_();
    return std::nullopt;
  }
  const ShownDocument* shown_ = nullptr;

  // ---- the bound case as the section knows it ----
  std::optional<QString> workspace_id_;
  std::optional<sw::WorkspaceSnapshot> last_snapshot_;
  std::optional<QString> active_document_fingerprint_;
  std::optional<QString> active_document_path_;  // as last named by set_active_document

  QString documents_sort_mode_ = QStringLiteral("date_desc");
  QSet<QString> documents_expanded_folders_;
  std::optional<QString> pending_reveal_path_;
  QString later_reveal_path_;
  bool documents_fold_all_ = false;
  std::optional<QString> documents_case_id_;  // the case the tree was last built for
  QStringList documents_case_folders_;        // resolved registered folders of that case
  bool documents_filtering_ = false;          // the filter opens rows; no reload then
  int documents_building_ = 0;                // a build of the tree is running
  bool documents_update_due_ = false;         // a bind left the tree to update_documents_if_due()
  int folders_listed_ = 0;
  struct BuildLinks {
    std::optional<QMap<QString, sw::WorkspaceDocument>> whole;
    QHash<QString, QMap<QString, sw::WorkspaceDocument>> by_folder;
    void reset() {
      whole.reset();
      by_folder.clear();
    }
  };
  BuildLinks documents_build_links_;
};
