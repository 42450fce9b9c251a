#pragma once
// The controller half of a window's workspace panel. The panel is a passive view;
// every user action reaches this class as one of the panel's signals. It calls the
// case service, pushes fresh data back into the panel, keeps its tag badges current
// and routes the opening of case documents and reminders. It asks the window through
// WorkspacePanelControllerHost, never by looking for it.
// One file per family: workspace_panel_controller.cpp (binding, refresh, cross-case
// lists), _items (case statuses, blueprints). The Tasks, Notes, Dates and Tags sections
// of the panel are each paired with a part that takes their requests (PanelTasks,
// PanelNotes, PanelDeadlines with the Today's Work actions, PanelTags with the badges).
// Watching the case's folders with their background sync (PanelFolderWatch), the
// case's file operations (PanelFileOperations), opening documents and reminders
// (PanelOpening), drafting a reply (PanelReplyDrafting) and the tags with their badges
// (PanelTags) are parts of their own. PanelTasks, PanelNotes, PanelDeadlines,
// PanelReplyDrafting and PanelTags reach the bound case through PanelBoundCase, which
// this class answers. PanelFolderWatch, PanelFileOperations and PanelOpening (the last
// two take the Documents section's file and open requests themselves) are given
// PanelBoundCase and PanelDocumentsBinding, the rest of the binding they alone need,
// which this class answers too.
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/utc_time.h"
#include "smart_workspace/domain/translator.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "smart_workspace/integration/panel_bound_case.h"
#include "smart_workspace/integration/panel_documents_binding.h"
#include "smart_workspace/integration/panel_shown_case.h"
#include "smart_workspace/integration/panel_deadlines.h"
#include "smart_workspace/integration/panel_file_operations.h"
#include "smart_workspace/integration/panel_folder_watch.h"
#include "smart_workspace/integration/workspace_panel_controller_host.h"
#include "smart_workspace/integration/panel_notes.h"
#include "smart_workspace/integration/panel_opening.h"
#include "smart_workspace/integration/panel_reply_drafting.h"
#include "smart_workspace/integration/panel_tags.h"
#include "smart_workspace/integration/panel_tasks.h"
#include "smart_workspace/presentation/shown_document.h"

class QFileSystemWatcher;
class QTimer;
class WorkspacePanel;
namespace platform {
class FileNotices;
}
namespace sw {
class WorkspaceService;
struct WorkspaceSnapshot;
}  // namespace sw

class WorkspacePanelController : public QObject, public PanelBoundCase, public PanelDocumentsBinding {
  Q_OBJECT

 public:
  using WorkEnvironmentProvider = std::function<QString()>;

  // A bound case's change counters are read again soon after the account's database
  // is written (by another window, a second launch, the cloud sync): CASE_NOTICE_MS
  // after the notice, so that a burst of writes makes one look, and no sooner than
  // CASE_LOOK_GAP_MS after the last look. A notice the system did not give is made
  // up for by a look every CASE_CHANGE_FALLBACK_MS.
  static constexpr int CASE_NOTICE_MS = 50;
  static constexpr int CASE_LOOK_GAP_MS = 400;
  static constexpr int CASE_CHANGE_FALLBACK_MS = 3000;
  static constexpr int FIRST_FOLDER_SYNC_MS = 600;

  WorkspacePanelController(WorkspacePanel* panel, std::shared_ptr<sw::WorkspaceService> service,
                           WorkEnvironmentProvider work_environment_provider = {},
                           WorkspacePanelControllerHost* host = nullptr);
  ~WorkspacePanelController() override;

  // ---- what it holds ----
  WorkspacePanel* panel() const { return panel_; }
  const std::shared_ptr<sw::WorkspaceService>& service() const override { return service_; }
  WorkspacePanelControllerHost* host() const override { return host_; }
  void set_host(WorkspacePanelControllerHost* host) { host_ = host; }
  // The bound case; the window renumbers this case's tags after page edits.
  const std::optional<QString>& workspace_id() const { return workspace_id_; }
  const std::optional<QString>& pending_file_path() const { return pending_file_path_; }
  // The document the window shows; null: none (a controller without a window).
  const ShownDocument* shown_document() const override { return shown_; }
  void set_shown_document(const ShownDocument* shown) {
    shown_ = shown;
    tags_->set_shown_document(shown);
  }

  // ---- its parts, which call back through the functions below ----
  PanelOpening& opening() const { return *opening_; }
  PanelReplyDrafting& reply() const { return *reply_; }
  PanelFolderWatch& folders() const { return *folders_; }
  PanelFileOperations& files() const { return *files_; }
  PanelTags& tags() const { return *tags_; }
  PanelTasks& tasks() const { return *tasks_; }
  PanelDeadlines& deadlines() const { return *deadlines_; }
  PanelNotes& notes() const { return *notes_; }

  // Runs fn once after ms on the main thread (a single-shot timer); tests replace it
  // to run the waits by hand.
  std::function<void(int ms, std::function<void()> fn)> run_later;

  // ---- core: binding and refresh ----
  void rebind_service(std::shared_ptr<sw::WorkspaceService> service);
  void refresh_global_views();
  void refresh_profile();
  void retranslate_ui();
  void bind_snapshot(const sw::WorkspaceSnapshot& snapshot) override;
  // Binds the case as bind_snapshot does, its snapshot read on a pool thread first;
  // `then` runs on the window's thread once it is bound. A read that ends after another
  // bind, a pending document, a clear, a rebound service or the controller's end is
  // dropped, `then` with it; one that cannot be read binds nothing. What the window
  // changed in the case while the read ran is shown with it. active_document: the
  // digest the documents mark as shown, instead of the case's own.
  void bind_case(const QString& workspace_id, std::function<void()> then = {},
                 std::optional<QString> active_document = std::nullopt);
  void bind_pending_document(const QString& file_path, const QString& document_name);
  void clear();
  void set_active_document(const std::optional<QString>& fingerprint,
                           const std::optional<QString>& active_file_path = std::nullopt);
  // The light refresh: the bound case from the database only, the lists, the badges,
  // the cross-case lists 450 ms after the last call, the saved notice.
  void refresh(bool notify = true, bool sync_documents = false, bool refresh_documents = false);
  QString t(const QString& key) const;
  // Bumped when the bound case changes (another case, none, a rebound service): a
  // sync's result or a rename check of an older binding is dropped. The same case
  // bound again (after a save, a tab switch) keeps them: they are that case's.
  quint64 binding_generation() const override { return binding_generation_; }
  // The tree and the tag badges as the case now is; false when the case could not be read.
  // A snapshot a sync read off the window's thread is shown as it is, unless the
  // window read the case itself after the sync's read began (an edit of its own).
  bool show_synced_documents(const QString& workspace_id,
                             std::optional<sw::WorkspaceSnapshot> read_by_sync = std::nullopt,
                             quint64 reads_before = 0) override;
  // Counts the case reads of the window's thread; a sync's worker reads it before its own.
  std::shared_ptr<const std::atomic<quint64>> case_reads() const override { return shown_case_.case_reads; }
  // Shows what another window or process changed in the bound case since it was last
  // shown: only the parts whose change counters moved are read again. False when
  // nothing changed (or the window is busy with a menu, a dialog or a drag).
  bool follow_case_changes();
  // The look every CASE_CHANGE_FALLBACK_MS, the look soon after a notice, and where
  // the notices come from.
  QTimer* case_change_timer() const { return case_change_timer_; }
  QTimer* case_notice_timer() const { return case_notice_timer_; }
  QFileSystemWatcher* case_database_watcher() const;

  // ---- the bound case as the parts see it ----
  sw::WorkspaceService* case_service() const override { return service_.get(); }
  const std::optional<QString>& bound_case_id() const override { return workspace_id_; }
  sw::WorkspaceSnapshot case_snapshot(const QString& workspace_id) const override {
    return _load_snapshot(workspace_id);
  }
  void show_case_changes(const QStringList& parts, bool notify) override;
  void tell_write_failed(const std::exception& error) override;

  // ---- core: after a cloud sync ----
  void refresh_after_cloud_sync();

  // ---- case items ----
  void on_case_status_changed(const QString& workspace_id, const QString& status);
  void on_apply_template(const QString& template_id);
  void on_create_workspace();

 private:
  // The case's snapshot as the panel shows it: the missing-file check runs with the
  // folder sync that follows each bind, off the window's thread.
  sw::WorkspaceSnapshot _load_snapshot(const QString& workspace_id) const;
  // The account database's reads for the rest of one event, on the connection the
  // window keeps for them.
  std::optional<sw::LocalStore::ReadScope> _read_scope() const;
  QString _work_environment() const;
  void _bind_blueprint_catalog();
  void _on_create_custom_blueprint();
  void later(int ms, std::function<void()> fn) override { run_later(ms, std::move(fn)); }
  void _connect_panel_signals();
  // The snapshot's parts `shown` ("case", "documents", "tasks", …) are on screen: their
  // counters are the ones seen.
  void _remember_shown(const sw::WorkspaceSnapshot& snapshot, const QStringList& shown) const;
  // The parts whose counters in `now` differ from those of what is shown.
  QSet<QString> _moved_parts(const QHash<QString, qint64>& now) const;
  // Reads the parts `changed` of the bound case again and draws only their sections.
  void _show_case_parts(const QSet<QString>& changed, bool cross_case_lists);
  void _forget_shown();
  // The bound case's row is no longer in the database (removed by another window or
  // process, or the database replaced); false when that cannot be read.
  bool _bound_case_gone() const;
  // What the window says of a bound case that is gone.
  QString _gone_case_text() const;
  // Shows no case any more, saying `told`; what the user typed in the sections stays.
  void _leave_gone_case(const QString& told);
  // Every case's lists read on a pool thread and shown when read, unless they were read
  // again, another case was bound or the service rebound meanwhile.
  void _reload_cross_case_lists_off_thread();
  // A menu is open or a badge is in the user's hand: rows stay as they are.
  bool _window_busy() const;
  void _on_database_notice();
  void _look_after_notice();

  WorkspacePanel* panel_ = nullptr;
  std::shared_ptr<sw::WorkspaceService> service_;
  WorkEnvironmentProvider work_environment_provider_;
  WorkspacePanelControllerHost* host_ = nullptr;
  const ShownDocument* shown_ = nullptr;
  std::optional<QString> workspace_id_;
  std::optional<QString> pending_file_path_;

  QTimer* case_change_timer_ = nullptr;
  QTimer* case_notice_timer_ = nullptr;
  std::unique_ptr<platform::FileNotices> database_notices_;
  QElapsedTimer last_look_;
  // The last look could not read the case (a damaged database): the notices that follow
  // are its own opens' touching the files, and the slow look alone tries again.
  bool look_failed_ = false;
  // The connection the reads of the window's events (the looks first) share.
  mutable sw::WorkspaceService::KeptReadConnection reads_connection_;
  // The bound case as last read for the screen, the counters of what is shown and the
  // window's reads of the case; the tags part writes its own part there.
  mutable PanelShownCase shown_case_;

  quint64 binding_generation_ = 0;
  // Bumped by every bind as well: only the last bind's first folder sync runs.
  quint64 bind_count_ = 0;
  // The bind whose read of the case runs off the window's thread: a look meanwhile is
  // left to it (it shows the case as read after the change, and what moved since).
  std::optional<quint64> bind_read_running_;
  // Where a bind's read off the window's thread hands its snapshot back: cleared when
  // the controller goes, so a late read posts nothing.
  struct BindReads {
    QMutex mutex;
    QPointer<QObject> receiver;
  };
  std::shared_ptr<BindReads> bind_reads_ = std::make_shared<BindReads>();
  std::unique_ptr<PanelOpening> opening_;
  std::unique_ptr<PanelReplyDrafting> reply_;
  std::unique_ptr<PanelFolderWatch> folders_;
  std::unique_ptr<PanelFileOperations> files_;
  std::unique_ptr<PanelTags> tags_;
  std::unique_ptr<PanelTasks> tasks_;
  std::unique_ptr<PanelDeadlines> deadlines_;
  std::unique_ptr<PanelNotes> notes_;
};
