// The panel controller: construction and the panel's wiring, binding a case, a
// pending document or nothing, the light refresh, the cross-case lists, the refresh
// after a cloud sync and the blueprint catalogue.
#include "smart_workspace/integration/workspace_panel_controller.h"

#include <QApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

#include "core/ui/error_texts.h"
#include "platform/clock.h"
#include "platform/file_notices.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/presentation/views/dialogs/reschedule_deadline_dialog.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

namespace {

constexpr char kTag[] = "WORKSPACE_PANEL";
// A timer of 1 ms lets the event loop take input and paint before the work it starts.
constexpr int kNextTurnMs = 1;
constexpr char kFolderSyncTag[] = "FOLDER_SYNC";

// The parts of a case whose change counters the panel follows.
const QStringList& all_parts() {
  static const QStringList parts{QStringLiteral("case"),    QStringLiteral("documents"),
                                 QStringLiteral("tasks"),   QStringLiteral("deadlines"),
                                 QStringLiteral("notes"),   QStringLiteral("tags"),
                                 QStringLiteral("activity")};
  return parts;
}
// A refresh that leaves the tree as it is shows the rest.
const QStringList& parts_but_documents() {
  static const QStringList parts = [] {
    QStringList rest = all_parts();
    rest.removeAll(QStringLiteral("documents"));
    return rest;
  }();
  return parts;
}
// A folder sync's end shows the tree and the tag badges.
const QStringList& documents_and_tags() {
  static const QStringList parts{QStringLiteral("documents"), QStringLiteral("tags")};
  return parts;
}

}  // namespace

WorkspacePanelController::WorkspacePanelController(WorkspacePanel* panel,
                                                   std::shared_ptr<sw::WorkspaceService> service,
                                                   WorkEnvironmentProvider work_environment_provider,
                                                   WorkspacePanelControllerHost* host)
    : QObject(panel),
      panel_(panel),
      service_(std::move(service)),
      work_environment_provider_(std::move(work_environment_provider)),
      host_(host) {
  deadlines_ = std::make_unique<PanelDeadlines>(*panel_, *this, [this](const QString& deadline_id) {
    if (host_) host_->acknowledge_deadline(deadline_id);
  });
  opening_ = std::make_unique<PanelOpening>(*panel_, *this, *this, *deadlines_);
  reply_ = std::make_unique<PanelReplyDrafting>(*panel_, *this, *deadlines_, *opening_);
  opening_->set_reply(*reply_);
  tags_ = std::make_unique<PanelTags>(*panel_->tags_section(), *this, shown_case_);
  tasks_ = std::make_unique<PanelTasks>(*panel_, *this, *reply_);
  notes_ = std::make_unique<PanelNotes>(*panel_->notes_section(), *this);
  run_later = [this](int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, this, [fn = std::move(fn)] { platform::guarded(kTag, fn); });
  };

  folders_ = std::make_unique<PanelFolderWatch>(*panel_, *this, *this, *tags_);
  files_ = std::make_unique<PanelFileOperations>(*panel_, *this, *this, *folders_, *opening_, *tags_);
  folders_->set_file_operations(*files_);

  // Another window or a second launch of the program on the same home writes the same
  // database: a bound case follows their changes within a second of the write. An
  // idle window wakes for none of this but the slow look that makes up for a lost notice.
  case_change_timer_ = new QTimer(panel_);
  case_change_timer_->setInterval(CASE_CHANGE_FALLBACK_MS);
  connect(case_change_timer_, &QTimer::timeout, this,
          [this] { platform::guarded(kTag, [this] { follow_case_changes(); }); });
  case_notice_timer_ = new QTimer(panel_);
  case_notice_timer_->setSingleShot(true);
  connect(case_notice_timer_, &QTimer::timeout, this,
          [this] { platform::guarded(kTag, [this] { _look_after_notice(); }); });
  database_notices_ = std::make_unique<platform::FileNotices>([this] { _on_database_notice(); });

  bind_reads_->receiver = this;
  panel_->documents()->set_read_scope(
      [controller = QPointer<WorkspacePanelController>(this)]() -> std::optional<sw::LocalStore::ReadScope> {
        if (controller) return controller->_read_scope();
        return std::nullopt;
      });
  _connect_panel_signals();
  _bind_blueprint_catalog();
  refresh_global_views();
}

WorkspacePanelController::~WorkspacePanelController() {
  QMutexLocker lock(&bind_reads_->mutex);
  bind_reads_->receiver = nullptr;
}

// ---------------------------------------------------------------- wiring

void WorkspacePanelController::_connect_panel_signals() {
  WorkspacePanel* p = panel_;
  // Each handler runs guarded: an error ends that handler and the event loop goes on.
  auto on = [this](auto signal, auto handler) {
    connect(panel_, signal, this,
            [this, handler](auto&&... args) { platform::guarded(kTag, [&] { (this->*handler)(args...); }); });
  };
  using C = WorkspacePanelController;
  using P = WorkspacePanel;
  on(&P::create_workspace_requested, &C::on_create_workspace);
  // The Blueprints section's requests are the case items'.
  BlueprintsSection* blueprints = p->blueprints_section();
  connect(blueprints, &BlueprintsSection::apply_template_requested, this,
          [this](const QString& id) { platform::guarded(kTag, [&] { on_apply_template(id); }); });
  connect(blueprints, &BlueprintsSection::create_custom_blueprint_requested, this,
          [this] { platform::guarded(kTag, [this] { _on_create_custom_blueprint(); }); });
  // The Documents section's file and open requests are taken by the parts that serve it.
  connect(p->documents(), &PanelDocumentsSection::generate_legal_reply_requested, this,
          [this] { platform::guarded(kTag, [this] { reply_->on_generate_legal_reply(); }); });
  // The overview and Today's Work windows of the Dates section open documents and reminders.
  DeadlinesSection* dates = p->deadlines_section();
  connect(dates, &DeadlinesSection::open_deadline_document_requested, this,
          [this](const QString& workspace_id, const QString& path) {
            platform::guarded(kTag, [&] { opening_->on_open_deadline_document(workspace_id, path); });
          });
  connect(dates, &DeadlinesSection::open_reminder_detail_requested, this, [this](const QString& id) {
    platform::guarded(kTag, [&] { opening_->on_open_reminder_detail(id); });
  });
}

// ---------------------------------------------------------------- helpers

QString WorkspacePanelController::t(const QString& key) const { return panel_->t(key); }

QString WorkspacePanelController::_work_environment() const {
  const QString value = work_environment_provider_ ? work_environment_provider_().trimmed() : QString();
  return value.isEmpty() ? QStringLiteral("general") : value;
}

sw::WorkspaceSnapshot WorkspacePanelController::_load_snapshot(const QString& workspace_id) const {
  ++*shown_case_.case_reads;
  return service_->snapshot_to_show(workspace_id);
}

void WorkspacePanelController::_remember_shown(const sw::WorkspaceSnapshot& snapshot,
                                               const QStringList& shown) const {
  if (!workspace_id_ || snapshot.workspace.workspace_id() != *workspace_id_) return;
  // A part not shown keeps the counter of what is on screen; a newer read of it is
  // shown when the counters are looked at next.
  for (const QString& part : shown) {
    const auto revision = snapshot.revisions.constFind(part);
    if (revision != snapshot.revisions.cend())
      shown_case_.seen_revisions.insert(part, *revision);
    else
      shown_case_.seen_revisions.remove(part);
  }
  shown_case_.snapshot = snapshot;
}

void WorkspacePanelController::_forget_shown() {
  shown_case_.snapshot.reset();
  shown_case_.seen_revisions.clear();
  look_failed_ = false;
  case_change_timer_->stop();
  case_notice_timer_->stop();
  database_notices_->watch({});
}

QFileSystemWatcher* WorkspacePanelController::case_database_watcher() const {
  return database_notices_->watcher();
}

bool WorkspacePanelController::_window_busy() const {
  return QApplication::activePopupWidget() || tags_->badge_in_hand();
}

void WorkspacePanelController::_on_database_notice() {
  if (!workspace_id_ || !shown_case_.snapshot || case_notice_timer_->isActive()) return;
  // After a look that failed: the slow look tries again, not each notice its opens made.
  if (look_failed_) return;
  const qint64 since_look = last_look_.isValid() ? last_look_.elapsed() : CASE_LOOK_GAP_MS;
  case_notice_timer_->start(
      static_cast<int>(std::clamp<qint64>(CASE_LOOK_GAP_MS - since_look, CASE_NOTICE_MS, CASE_LOOK_GAP_MS)));
}

void WorkspacePanelController::_look_after_notice() {
  // The change is taken once the menu closes or the badge is put down.
  if (_window_busy()) {
    case_notice_timer_->start(CASE_LOOK_GAP_MS);
    return;
  }
  follow_case_changes();
}

QSet<QString> WorkspacePanelController::_moved_parts(const QHash<QString, qint64>& now) const {
  QSet<QString> moved;
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (shown_case_.seen_revisions.value(it.key(), -1) != it.value()) moved.insert(it.key());
  // A counter that went (the database replaced by another) is a change as well.
  for (auto it = shown_case_.seen_revisions.cbegin(); it != shown_case_.seen_revisions.cend(); ++it)
    if (!now.contains(it.key())) moved.insert(it.key());
  return moved;
}

bool WorkspacePanelController::follow_case_changes() {
  if (!workspace_id_ || !shown_case_.snapshot || !service_) return false;
  // Rows a menu was opened on, or a badge in the user's hand, stay as they are: a later
  // look takes the change.
  if (_window_busy()) return false;
  if (bind_read_running_ == bind_count_) return false;
  last_look_.start();
  look_failed_ = true;  // until it has read what it looks for
  const std::optional<sw::LocalStore::ReadScope> reads = _read_scope();
  const QHash<QString, qint64> now = service_->case_change_revisions(*workspace_id_);
  // After the read: a file replaced under the kept connection is opened again by it,
  // and its log made again beside it.
  database_notices_->rewatch();
  QSet<QString> changed = _moved_parts(now);
  // While the case's folders are synced the tree is the sync's to show, once its files
  // are linked: a look soon after it shows a change of the documents it did not.
  if (folders_->folder_sync_running() && changed.remove(QStringLiteral("documents")))
    case_notice_timer_->start(CASE_LOOK_GAP_MS);
  if (changed.isEmpty()) {
    look_failed_ = false;
    return false;
  }
  try {
    _show_case_parts(
        changed, changed.contains(QStringLiteral("deadlines")) || changed.contains(QStringLiteral("case")));
  } catch (const std::exception&) {
    // A case that is gone is told and left; any other failure leaves the counters
    // unseen, so the next look reads again.
    if (!_bound_case_gone()) throw;
    _leave_gone_case(_gone_case_text());
  }
  look_failed_ = false;
  return true;
}

bool WorkspacePanelController::_bound_case_gone() const {
  if (!workspace_id_ || !service_) return false;
  bool gone = false;
  platform::guarded(kTag, [&] {
    const std::optional<sw::LocalStore::ReadScope> reads = _read_scope();
    gone = !service_->get_workspace(*workspace_id_);
  });
  return gone;
}

QString WorkspacePanelController::_gone_case_text() const {
  const QString name = shown_case_.snapshot ? shown_case_.snapshot->workspace.metadata.name : QString();
  return t(QStringLiteral("WS case gone")).replace(QStringLiteral("{name}"), panel_->shown_name(name));
}

void WorkspacePanelController::_leave_gone_case(const QString& told) {
  const std::optional<QString> gone = workspace_id_;
  workspace_id_.reset();
  _forget_shown();
  pending_file_path_.reset();
  ++binding_generation_;
  ++bind_count_;
  // The window's documents no longer belong to it.
  if (PanelCaseBridge* bridge = host_ ? host_->case_bridge() : nullptr;
      bridge && bridge->active_workspace_id() == gone)
    bridge->set_active_workspace_id(std::nullopt);
  if (host_) host_->left_gone_case();
  panel_->clear(true);
  tags_->clear_badges();
  folders_->clear_case_folder_watch();
  platform::guarded(kTag, [this] { deadlines_->reload_cross_case_lists(); });
  panel_->set_status(told);
  if (host_) host_->show_status_text(told);
}

void WorkspacePanelController::tell_write_failed(const std::exception& error) {
  const bool gone = _bound_case_gone();
  const QString why = gone ? _gone_case_text()
                           : ui_text::user_error_text(error, [this](const QString& key) { return t(key); });
  const QString told = t(QStringLiteral("WS change not saved")).replace(QStringLiteral("{error}"), why);
  if (gone) {
    _leave_gone_case(told);
    return;
  }
  panel_->set_status(told);
  if (host_) host_->show_status_text(told);
}

void WorkspacePanelController::show_case_changes(const QStringList& parts, bool notify) {
  const std::optional<sw::LocalStore::ReadScope> reads = _read_scope();
  if (!workspace_id_) return;
  if (!shown_case_.snapshot) {
    refresh(notify);
    return;
  }
  const QString id = *workspace_id_;
  QSet<QString> changed = _moved_parts(service_->case_change_revisions(id));
  for (const QString& part : parts) changed.insert(part);
  if (changed.contains(QStringLiteral("deadlines")) && service_->sync_case_status_if_deadlines_complete(id))
    changed.insert(QStringLiteral("case"));
  // A folder sync's read of the case from before this change is not shown after it.
  ++*shown_case_.case_reads;
  if (!changed.isEmpty()) _show_case_parts(changed, true);
  if (notify) panel_->notify_saved();
}

void WorkspacePanelController::_show_case_parts(const QSet<QString>& changed, bool cross_case_lists) {
  sw::WorkspaceSnapshot snapshot = *shown_case_.snapshot;
  const bool documents = changed.contains(QStringLiteral("documents"));
  if (documents) ++*shown_case_.case_reads;  // a folder sync's older read of the case is not shown then
  service_->reread_snapshot_parts(snapshot, changed);
  const std::optional<QString> shown = tags_->shown_logical_document();
  panel_->refresh_case_parts(tags_->for_panel(snapshot, shown), changed);
  if (documents || changed.contains(QStringLiteral("tags"))) tags_->draw_badges(snapshot, shown);
  if (cross_case_lists) deadlines_->reload_cross_case_lists_later();
  // Only the parts read again: one changed since the look at the counters is read next time.
  _remember_shown(snapshot, QStringList(changed.cbegin(), changed.cend()));
}

std::optional<sw::LocalStore::ReadScope> WorkspacePanelController::_read_scope() const {
  if (!service_) return std::nullopt;
  return service_->read_scope(&reads_connection_);
}

bool WorkspacePanelController::show_synced_documents(const QString& workspace_id,
                                                     std::optional<sw::WorkspaceSnapshot> read_by_sync,
                                                     quint64 reads_before) {
  const std::optional<sw::LocalStore::ReadScope> reads = _read_scope();
  std::optional<sw::WorkspaceSnapshot> snapshot;
  if (read_by_sync && shown_case_.case_reads->load() == reads_before &&
      read_by_sync->workspace.workspace_id() == workspace_id)
    snapshot = std::move(read_by_sync);
  else if (!platform::guarded(kFolderSyncTag, [&] { snapshot = _load_snapshot(workspace_id); }) || !snapshot)
    return false;
  panel_->refresh_documents_from_snapshot(*snapshot);
  _remember_shown(*snapshot, documents_and_tags());
  // The badges follow the links the sync may have moved (a saved file's new digest);
  // a badge that cannot be read must not keep the folder watch from coming back.
  platform::guarded(kFolderSyncTag, [&] { tags_->draw_badges(*snapshot, tags_->shown_logical_document()); });
  return true;
}

// ---------------------------------------------------------------- binding

void WorkspacePanelController::rebind_service(std::shared_ptr<sw::WorkspaceService> service) {
  service_ = std::move(service);
  reads_connection_.close();  // the old account's file
  tags_->rebind_service(service_);
  // The old case's content stays on screen, inert: no handler acts until a case is bound again.
  workspace_id_.reset();
  _forget_shown();
  ++binding_generation_;
  ++bind_count_;
  platform::guarded(kTag, [this] { refresh_global_views(); });
}

void WorkspacePanelController::refresh_global_views() { deadlines_->reload_cross_case_lists(); }

void WorkspacePanelController::refresh_profile() {
  _bind_blueprint_catalog();
  if (!workspace_id_) return;
  const sw::WorkspaceSnapshot snapshot = _load_snapshot(*workspace_id_);
  panel_->bind_snapshot(tags_->for_panel(snapshot, tags_->shown_logical_document()));
  _remember_shown(snapshot, all_parts());
}

void WorkspacePanelController::retranslate_ui() {
  _bind_blueprint_catalog();
  if (workspace_id_) {
    const sw::WorkspaceSnapshot snapshot = _load_snapshot(*workspace_id_);
    panel_->bind_snapshot(tags_->for_panel(snapshot, tags_->shown_logical_document()));
    _remember_shown(snapshot, all_parts());
    deadlines_->reload_all_deadlines();
    return;
  }
  if (pending_file_path_) panel_->bind_pending_document(QFileInfo(*pending_file_path_).fileName());
}

void WorkspacePanelController::bind_snapshot(const sw::WorkspaceSnapshot& snapshot) {
  const std::optional<sw::LocalStore::ReadScope> reads = _read_scope();
  ++*shown_case_.case_reads;
  const QString id = snapshot.workspace.workspace_id();
  const bool same_case = workspace_id_ == id;
  if (!same_case) {
    ++binding_generation_;
    _forget_shown();
  }
  workspace_id_ = id;
  pending_file_path_.reset();
  ++bind_count_;
  if (PanelCaseBridge* bridge = host_ ? host_->case_bridge() : nullptr) bridge->set_active_workspace_id(id);
  const std::optional<QString> shown = tags_->shown_logical_document();
  panel_->bind_snapshot(tags_->for_panel(snapshot, shown), same_case);
  _remember_shown(snapshot, all_parts());
  case_change_timer_->start();
  const QString database = service_->database_path();
  database_notices_->watch({database, database + QStringLiteral("-wal")});
  tags_->draw_badges(snapshot, shown);
  folders_->watch_case_folders();
  const quint64 bind = bind_count_;
  // In a large case the tree of the same case bound again and every case's lists each
  // took as long as the rest of the bind: each comes in a turn of its own after it, on
  // timers of 1 ms (a zero timer ran in the same pass as what started it, input
  // waiting). A later bind or a clear reads the lists itself, and so does the light
  // refresh's timer when one is pending.
  auto reload_lists = [this, bind] {
    platform::guarded(kTag, [&] {
      if (bind == bind_count_ && !deadlines_->cross_case_refresh_timer()->isActive())
        _reload_cross_case_lists_off_thread();
    });
  };
  if (same_case) {
    QTimer::singleShot(kNextTurnMs, this, [this, bind, reload_lists] {
      if (bind != bind_count_) return;  // the later bind's turn updates the tree
      platform::guarded(kTag, [this] { panel_->documents()->update_documents_if_due(); });
      QTimer::singleShot(kNextTurnMs, this, reload_lists);
    });
  } else {
    QTimer::singleShot(kNextTurnMs, this, reload_lists);
  }
  run_later(FIRST_FOLDER_SYNC_MS, [this, bind] {
    if (bind == bind_count_) folders_->deferred_case_folder_sync();
  });
}

void WorkspacePanelController::bind_case(const QString& workspace_id, std::function<void()> then,
                                         std::optional<QString> active_document) {
  if (!service_) return;
  // A bind, a pending document, a clear or a rebind after this one makes its read stale.
  const quint64 bind = ++bind_count_;
  bind_read_running_ = bind;
  QThreadPool::globalInstance()->start([this, bind, workspace_id, service = service_, reads = bind_reads_,
                                        then = std::move(then), active_document]() mutable {
    std::optional<sw::WorkspaceSnapshot> read;
    platform::guarded(kTag, [&] {
      read = service->snapshot_to_show(workspace_id);
      if (active_document) read->active_document_fingerprint = active_document;
    });
    QMutexLocker lock(&reads->mutex);
    if (!reads->receiver) return;
    QMetaObject::invokeMethod(
        reads->receiver.data(),
        [this, bind, service, read = std::move(read), then = std::move(then)] {
          if (bind_read_running_ == bind) bind_read_running_.reset();
          if (bind != bind_count_ || service != service_ || !read) return;
          if (!platform::guarded(kTag, [&] { bind_snapshot(*read); })) return;
          // What the window (or another) changed in the case while the read ran.
          platform::guarded(kTag, [&] {
            const std::optional<sw::LocalStore::ReadScope> reads = _read_scope();
            const QSet<QString> moved = _moved_parts(service_->case_change_revisions(*workspace_id_));
            if (!moved.isEmpty()) _show_case_parts(moved, true);
          });
          if (then) platform::guarded(kTag, then);
        },
        Qt::QueuedConnection);
  });
}

void WorkspacePanelController::_reload_cross_case_lists_off_thread() {
  if (!service_) return;
  const int reloads = deadlines_->cross_case_reload_count();
  QThreadPool::globalInstance()->start(
      [this, service = service_, reads = bind_reads_, reloads, bind = bind_count_] {
        struct Lists {
          QList<sw::TodaysWorkItem> todays_work;
          QList<std::tuple<sw::Workspace, sw::Deadline, std::optional<QString>>> deadlines;
        };
        std::optional<Lists> read;
        platform::guarded(kTag, [&] {
          const std::optional<sw::LocalStore::ReadScope> scope = service->read_scope();
          read = Lists{service->list_todays_work(), service->list_all_deadlines_with_paths(true)};
        });
        QMutexLocker lock(&reads->mutex);
        if (!reads->receiver) return;
        QMetaObject::invokeMethod(
            reads->receiver.data(),
            [this, service, reloads, bind, read = std::move(read)] {
              // Lists read since (an edit, the light refresh's timer, another bind) are newer.
              if (!read || service != service_ || bind != bind_count_ ||
                  reloads != deadlines_->cross_case_reload_count() ||
                  deadlines_->cross_case_refresh_timer()->isActive())
                return;
              platform::guarded(
                  kTag, [&] { deadlines_->show_cross_case_lists(read->todays_work, read->deadlines); });
            },
            Qt::QueuedConnection);
      });
}

void WorkspacePanelController::bind_pending_document(const QString& file_path, const QString& document_name) {
  workspace_id_.reset();
  _forget_shown();
  pending_file_path_ = file_path;
  ++binding_generation_;
  ++bind_count_;
  panel_->bind_pending_document(document_name);
  tags_->clear_badges();
  deadlines_->reload_cross_case_lists();
  folders_->clear_case_folder_watch();
}

void WorkspacePanelController::clear() {
  workspace_id_.reset();
  _forget_shown();
  pending_file_path_.reset();
  ++binding_generation_;
  ++bind_count_;
  panel_->clear();
  tags_->clear_badges();
  deadlines_->reload_cross_case_lists();
  folders_->clear_case_folder_watch();
}

void WorkspacePanelController::set_active_document(const std::optional<QString>& fingerprint,
                                                   const std::optional<QString>& active_file_path) {
  panel_->documents()->set_active_document(fingerprint, active_file_path);
}

// ---------------------------------------------------------------- light refresh

void WorkspacePanelController::refresh(bool notify, bool sync_documents, bool refresh_documents) {
  const std::optional<sw::LocalStore::ReadScope> reads = _read_scope();
  if (!workspace_id_) return;
  const QString id = *workspace_id_;
  service_->sync_case_status_if_deadlines_complete(id);
  if (sync_documents) folders_->start_folder_sync_async();
  const sw::WorkspaceSnapshot snapshot = _load_snapshot(id);
  const std::optional<QString> shown = tags_->shown_logical_document();
  if (refresh_documents)
    panel_->bind_snapshot(tags_->for_panel(snapshot, shown));
  else
    panel_->refresh_workspace_sync_data(tags_->for_panel(snapshot, shown));
  _remember_shown(snapshot, refresh_documents ? all_parts() : parts_but_documents());
  tags_->draw_badges(snapshot, shown);
  deadlines_->reload_cross_case_lists_later();
  if (notify) panel_->notify_saved();
}

// ---------------------------------------------------------------- after a cloud sync

void WorkspacePanelController::refresh_after_cloud_sync() {
  deadlines_->reload_cross_case_lists();
  platform::guarded(kTag, [this] {
    const QList<sw::LegalReplyReadyItem> alerts = service_->legal_reply_ready_store().list_unseen_alerts();
    if (alerts.isEmpty()) return;
    panel_->deadlines_section()->start_deadline_alert();
    for (const sw::LegalReplyReadyItem& item : alerts) {
      if (item.is_ready()) {
        panel_->set_status(t(QStringLiteral("WS tw reason legal reply ready")));
        return;
      }
    }
    for (const sw::LegalReplyReadyItem& item : alerts) {
      if (item.is_failed()) {
        const QString text = t(QStringLiteral("WS tw reason legal reply failed"));
        panel_->set_status(text.contains(QLatin1String("{error}"))
                               ? QString(text).replace(QLatin1String("{error}"), item.error)
                               : item.error);
        return;
      }
    }
  });
  if (!workspace_id_) return;
  platform::guarded(kTag, [this] {
    const sw::WorkspaceSnapshot snapshot = _load_snapshot(*workspace_id_);
    panel_->refresh_workspace_sync_data(tags_->for_panel(snapshot, tags_->shown_logical_document()));
    _remember_shown(snapshot, parts_but_documents());
  });
}

// ---------------------------------------------------------------- blueprints

void WorkspacePanelController::_bind_blueprint_catalog() {
  const QString environment = _work_environment();
  panel_->set_work_environment(environment);
  if (!service_) return;
  const QJsonArray custom = host_ ? host_->custom_blueprints().value_or(QJsonArray()) : QJsonArray();
  BlueprintsSection::Catalog catalog;
  for (const sw::WorkflowTemplate& blueprint :
       service_->list_workspace_templates(environment, std::nullopt, custom))
    catalog.append({blueprint.template_id, blueprint.title_key, blueprint.profession});
  panel_->blueprints_section()->bind_catalog(catalog);
}
