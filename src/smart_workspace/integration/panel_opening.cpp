// Opening case documents, deadlines' targets and reminders from the panel.
#include "smart_workspace/integration/panel_opening.h"

#include <QFileInfo>
#include <algorithm>

#include "core/ui/error_texts.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/integration/panel_deadlines.h"
#include "smart_workspace/integration/workspace_panel_controller_host.h"
#include "smart_workspace/integration/panel_reply_drafting.h"
#include "smart_workspace/presentation/shown_document.h"
#include "smart_workspace/presentation/views/dialogs/reminder_detail_dialog.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

namespace {

// Built on the first call and shared afterwards. The entries are lower case and keep their dot
// because they are compared with what lower_extension() returns.
const QStringList& IMAGE_EXTENSIONS() {
  static const QStringList extensions = {
      QStringLiteral(".png"),  QStringLiteral(".jpg"),  QStringLiteral(".jpeg"), QStringLiteral(".bmp"),
      QStringLiteral(".tif"),  QStringLiteral(".tiff"), QStringLiteral(".webp"), QStringLiteral(".gif"),
      QStringLiteral(".heic"), QStringLiteral(".heif")};
  return extensions;
}

// Returns the last suffix with its dot, in lower case: "Scan.PDF" gives ".pdf" and "a.tar.gz"
// gives ".gz". A name without a dot (-1) or with only a leading one (0, as in ".profile") has no
// extension and gives an empty string.
QString lower_extension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return QString();
  return name.mid(dot).toLower();
}

// A folder, a path that no longer exists and a blank path all count as no file.
bool is_file(const QString& path) { return !path.trimmed().isEmpty() && QFileInfo(path).isFile(); }

// Turns a blank id or path into "none", so callers can fall back with one test; anything else
// comes back trimmed.
std::optional<QString> non_empty(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  return text.trimmed();
}

// Looks at the text of the path only, so a reply draft whose file is gone still passes.
bool is_word_path(const QString& path) {
  return path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".doc"), Qt::CaseInsensitive);
}

}  // namespace

// The reply part is still null after construction: set_reply() has to run before a Word file or a
// reply draft is opened, since both paths use it without a check.
PanelOpening::PanelOpening(WorkspacePanel& panel, PanelBoundCase& bound_case, PanelDocumentsBinding& binding,
                           PanelDeadlines& deadlines)
    : panel_(panel), bound_case_(bound_case), binding_(binding), deadlines_(deadlines) {
  PanelDocumentsSection* documents = panel.documents();
  // Each handler runs guarded: an error ends that handler and the event loop goes on.
  QObject::connect(documents, &PanelDocumentsSection::open_case_document_requested, &receiver_,
                   [this](const QString& fingerprint) {
                     platform::guarded("WORKSPACE_PANEL", [&] { on_open_case_document(fingerprint); });
                   });
  QObject::connect(documents, &PanelDocumentsSection::open_case_file_requested, &receiver_,
                   [this](const QString& path) {
                     platform::guarded("WORKSPACE_PANEL", [&] { on_open_case_file_direct(path); });
                   });
}

QString PanelOpening::t(const QString& key) const { return panel_.t(key); }
QWidget* PanelOpening::dialog_parent() const { return panel_.window(); }

// ---------------------------------------------------------------- documents of the tree

void PanelOpening::on_open_case_document(const QString& fingerprint) {
  if (!bound_case_.bound_case_id()) return;
  const std::optional<QString> path = service()->resolve_path(fingerprint);
  if (!path) {
    // No path is known here, so the message is looked up by the bound case and the fingerprint.
    report_missing_file(bound_case_.bound_case_id(), QString(), fingerprint);
    return;
  }
  open_case_file_path(*path, fingerprint);
}

void PanelOpening::on_open_case_file_direct(const QString& file_path) {
  if (file_path.isEmpty()) return;
  // Neither fingerprint nor case is passed on, so the file opens under the case bound at that
  // moment.
  open_case_file_path(file_path);
}

// Every open of an existing file from this part passes here, apart from reply drafts and what the
// host opens itself. The file is checked, a Word file is handed to Word or converted, and then the
// way to open it is chosen: image, another case's document, case tab, in place. skip_word_prompt
// leaves out only the question; the conversion still runs.
void PanelOpening::open_case_file_path(const QString& file_path, const std::optional<QString>& fingerprint,
                                       const std::optional<QString>& workspace_id, bool skip_word_prompt) {
  if (!host()) {
    if (panel()) panel()->set_status(t(QStringLiteral("WS deadline file missing")));
    return;
  }
  // A blank case id counts as not given, so the bound case takes its place below.
  const std::optional<QString> given_case = workspace_id ? non_empty(*workspace_id) : std::nullopt;
  if (!is_file(file_path)) {
    report_missing_file(given_case ? given_case : bound_case_.bound_case_id(), file_path, fingerprint);
    return;
  }

  QString path = file_path;
  const QString extension = lower_extension(path);
  if (extension == QLatin1String(".doc") || extension == QLatin1String(".docx")) {
    if (!skip_word_prompt) {
      const std::optional<QString> choice = reply_->ask_open_word_or_docs(path);
      // Closing the question without a choice opens nothing. "word" hands over the unconverted
      // file, and any other answer goes on to the conversion.
      if (!choice) return;
      if (*choice == QLatin1String("word")) {
        reply_->open_reply_in_word(path,
                                   given_case.value_or(bound_case_.bound_case_id().value_or(QString())));
        return;
      }
    }
    // Off the window's thread, behind the busy dialog with Cancel, as every other open.
    try {
      // From here on path is the converted file: the extension test, the name shown in the status
      // and the open itself all use it.
      path = host()->convert_word_document(path);
    } catch (const CancelledError&) {
      // A cancel is the user's own choice, so it ends quietly, ahead of the handler that shows an
      // error message.
      return;
    } catch (const std::exception& e) {
      platform::prompter().critical(
          dialog_parent(), t(QStringLiteral("Error")),
          ui_text::user_error_text(e, [this](const QString& key) { return t(key); }));
      return;
    }
  }

  // Stays empty when no case is given and none is bound. The file then opens without a case, and
  // no case is refreshed after it.
  const std::optional<QString> target = given_case ? given_case : bound_case_.bound_case_id();
  const QString file_name = QFileInfo(path).fileName();
  const QString opened_text = t(QStringLiteral("✓ File opened:")) + QLatin1Char(' ') +
                              (panel() ? panel()->shown_name(file_name) : file_name);
  try {
    using Way = OpenFileRequest::Way;
    // Images are taken out before any choice of tab or window: the host routes them itself, and no
    // "opened" status is set for them.
    if (IMAGE_EXTENSIONS().contains(lower_extension(path))) {
      host()->open_file({Way::Routed, path, target});
      if (target) _refresh_opened_workspace(*target, path);
      return;
    }

    // Another case's document while this window shows a document: a tab of that
    // case, or a window of its own.
    const std::optional<QString> active =
        host()->case_bridge() ? host()->case_bridge()->active_workspace_id() : std::nullopt;
    // All the conditions must hold: with case A active and its document shown, a file of case B
    // leaves this view alone. If no document is shown, or the host can't open new windows, the
    // ordinary ways below are used.
    if (target && active && *active != *target && binding_.shown_document() &&
        binding_.shown_document()->shows_document() && host()->opens(Way::NewWindow)) {
      if (host()->opens(Way::CaseTab)) {
        host()->open_file({Way::CaseTab, path, target});
        _refresh_opened_workspace(*target, path);
      } else {
        // The document goes to another window, so this panel is not bound to its case and stays as
        // it is.
        host()->open_file({Way::NewWindow, path, target});
      }
      return;
    }

    // An open that failed has told why in its own message; the panel does not say it opened.
    if (host()->opens(Way::CaseTab) && target) {
      // Only the status text depends on the outcome; the case is refreshed even when the tab did
      // not open.
      const bool opened = host()->open_file({Way::CaseTab, path, target}) == OpenOutcome::Opened;
      if (panel() && opened) panel()->set_status(opened_text);
      _refresh_opened_workspace(*target, path);
      return;
    }

    const OpenOutcome loaded = host()->open_file({Way::InPlace, path, target});
    // A cancelled open returns before the refresh, so the panel keeps its case. Any other outcome
    // refreshes the target case, but only Opened sets the status.
    if (loaded == OpenOutcome::Cancelled) return;
    if (panel() && loaded == OpenOutcome::Opened) panel()->set_status(opened_text);
    if (target) _refresh_opened_workspace(*target, path);
  } catch (const std::exception& e) {
    // Covers the refresh after an open as well as the open itself. The error's text goes to the
    // report, while the panel shows a general message.
    platform::report_guarded_failure("WORKSPACE_OPEN", error_text(e));
    if (panel()) panel()->set_status(t(QStringLiteral("WS document open failed")));
  }
}

void PanelOpening::_refresh_opened_workspace(const QString& workspace_id, const QString&) {
  // Runs before the snapshot is taken, so that the panel is bound to the case as it stands after
  // this step.
  service()->sync_case_status_if_deadlines_complete(workspace_id);
  // With no case bound the comparison is also unequal, so the opened case gets bound. For the case
  // already bound, showing its changes is enough.
  if (bound_case_.bound_case_id() != workspace_id) {
    binding_.bind_snapshot(bound_case_.case_snapshot(workspace_id));
    deadlines_.reload_all_deadlines();
  } else {
    bound_case_.show_case_changes({}, false);
  }
}

// ---------------------------------------------------------------- deadlines' targets

void PanelOpening::on_open_deadline_document(const QString& workspace_id, const QString& file_path) {
  // The targets are tried in order: text reminder, failed reply, reply draft, the host's own
  // deadline opening, then opening in place. A case can count as a reminder case and still have no
  // open deadline; no id is picked then, and the later steps go on.
  if (should_open_as_text_reminder(workspace_id, file_path)) {
    if (const auto deadline_id = pick_text_reminder_deadline_id(workspace_id)) {
      on_open_reminder_detail(*deadline_id);
      return;
    }
  }

  // A reply job that failed has no file: its error is what there is to show.
  if (file_path.trimmed().isEmpty()) {
    std::optional<sw::LegalReplyReadyItem> failed;
    try {
      for (const sw::LegalReplyReadyItem& item : service()->legal_reply_ready_store().list_active()) {
        if (!item.is_failed()) continue;
        // The first failed item that fits wins. An empty workspace_id accepts a failure of any
        // case, and an item filed under "unknown" fits every case.
        if (workspace_id.isEmpty() || item.workspace_id == workspace_id ||
            item.workspace_id == QLatin1String("unknown")) {
          failed = item;
          break;
        }
      }
    } catch (const std::exception&) {
      // If the store can't be read, this counts as no failed reply and the ordinary opening goes
      // on.
      failed.reset();
    }
    if (failed) {
      // A blank error gets the general text, with its {error} placeholder emptied so that it
      // doesn't show.
      const QString text = failed->error.trimmed().isEmpty()
                               ? t(QStringLiteral("WS tw reason legal reply failed"))
                                     .replace(QStringLiteral("{error}"), QString())
                               : failed->error;
      platform::prompter().warning(dialog_parent(), t(QStringLiteral("WS tw action legal reply failed")),
                                   text);
      return;
    }
  }

  // A reply draft offers Word or the program.
  if (is_word_path(file_path)) {
    bool draft = false;
    const QString name = QFileInfo(file_path).fileName();
    // The name is tested first, so a file named like a draft needs no look into the store.
    if (name.startsWith(QStringLiteral("תגובה_")) || name.contains(QStringLiteral("טיוטת"))) draft = true;
    if (!draft) {
      try {
        for (const sw::LegalReplyReadyItem& item : service()->legal_reply_ready_store().list_active()) {
          // Items without a file, such as failed jobs, can't be matched by path or name.
          if (item.file_path.trimmed().isEmpty()) continue;
          // The same file name in another folder also counts: a stored "/a/reply.docx" matches
          // "/b/reply.docx", so a draft that was moved is still offered as one.
          if (item.file_path == file_path || QFileInfo(item.file_path).fileName() == name) {
            draft = true;
            break;
          }
        }
      } catch (const std::exception&) {
        draft = false;
      }
    }
    if (draft) {
      reply_->offer_open_reply_draft(file_path, workspace_id);
      return;
    }
  }

  // The host gets file_path as it came, even empty or missing; the fallbacks for a missing file
  // are in open_deadline_target_in_place().
  if (host() && host()->opens(OpenFileRequest::Way::Deadline)) {
    host()->open_file({OpenFileRequest::Way::Deadline, file_path, non_empty(workspace_id)});
    return;
  }
  open_deadline_target_in_place(workspace_id, file_path);
}

// Falls back step by step: the deadline's own file, any file of its case that can be opened, the
// case at its deadlines, and last the missing-file message.
void PanelOpening::open_deadline_target_in_place(const QString& workspace_id, const QString& file_path) {
  const std::optional<QString> case_id = non_empty(workspace_id);
  if (is_file(file_path)) {
    // The deadline's case is bound before its file opens, and only when another one is bound.
    // Without a case id the panel stays on the case it has.
    if (case_id && bound_case_.bound_case_id() != case_id)
      binding_.bind_snapshot(bound_case_.case_snapshot(*case_id));
    open_case_file_path(file_path, std::nullopt, case_id);
    return;
  }
  // An id whose case no longer exists goes straight to the missing-file message.
  if (case_id && service()->get_workspace(*case_id)) {
    const std::optional<QString> any = service()->resolve_any_open_path_for_workspace(*case_id);
    if (any && is_file(*any)) {
      if (bound_case_.bound_case_id() != case_id) binding_.bind_snapshot(bound_case_.case_snapshot(*case_id));
      open_case_file_path(*any, std::nullopt, case_id);
      return;
    }
    // Nothing to open: the case itself, at its deadlines.
    const sw::WorkspaceSnapshot snapshot = bound_case_.case_snapshot(*case_id);
    // The host gets a pointer to this local snapshot, which lives only until this method returns.
    // Without a host, or when it answers false, this panel is bound to the case itself.
    if (!host() || !host()->show_workspace_panel(&snapshot)) binding_.bind_snapshot(snapshot);
    _switch_panel_to_deadlines();
    if (panel()) panel()->set_status(t(QStringLiteral("WS deadline open case only")));
    return;
  }
  report_missing_file(case_id, file_path);
}

// ---------------------------------------------------------------- text reminders

bool PanelOpening::should_open_as_text_reminder(const QString& workspace_id, const QString& file_path) {
  // An existing file wins over the reminder text, even in a reminder case.
  if (is_file(file_path)) return false;
  const std::optional<QString> case_id = non_empty(workspace_id);
  if (!case_id) return false;
  std::optional<QString> case_name;
  if (const auto workspace = service()->get_workspace(*case_id)) case_name = workspace->metadata.name;
  // A reminder case qualifies as a whole, without a look at its deadlines. In any other case one
  // open reminder deadline is enough; completed ones don't count.
  if (sw::is_remind_later_workspace(case_id, case_name)) return true;
  for (const sw::Deadline& deadline : service()->list_deadlines(*case_id)) {
    if (!deadline.is_completed && sw::is_remind_later_deadline(deadline.title, case_id, case_name))
      return true;
  }
  return false;
}

// Returns the open reminder due first, or the open deadline due first when the case has no open
// reminder. With a hearing due on the 3rd and a reminder due on the 10th, the reminder is returned
// although it is later.
std::optional<QString> PanelOpening::pick_text_reminder_deadline_id(const QString& workspace_id) {
  const std::optional<QString> case_id = non_empty(workspace_id);
  if (!case_id) return std::nullopt;
  std::optional<QString> case_name;
  if (const auto workspace = service()->get_workspace(*case_id)) case_name = workspace->metadata.name;
  QList<sw::Deadline> open;
  QList<sw::Deadline> reminders;
  for (const sw::Deadline& deadline : service()->list_deadlines(*case_id)) {
    if (deadline.is_completed) continue;
    open << deadline;
    if (sw::is_remind_later_deadline(deadline.title, case_id, case_name)) reminders << deadline;
  }
  const QList<sw::Deadline>& pool = reminders.isEmpty() ? open : reminders;
  // Needed before the dereference below: min_element on an empty list returns end(). Among equal
  // due times the first in the list is returned.
  if (pool.isEmpty()) return std::nullopt;
  const auto earliest =
      std::min_element(pool.begin(), pool.end(),
                       [](const sw::Deadline& a, const sw::Deadline& b) { return a.due_at < b.due_at; });
  return earliest->deadline_id;
}

// ---------------------------------------------------------------- reminder details

void PanelOpening::on_open_reminder_detail(const QString& deadline_id) {
  const QString id = deadline_id.trimmed();
  if (id.isEmpty()) return;
  const std::optional<sw::Deadline> deadline = service()->get_deadline(id);
  if (!deadline) {
    if (panel()) panel()->set_status(t(QStringLiteral("WS reminder detail missing")));
    return;
  }
  const std::optional<sw::Workspace> workspace = service()->get_workspace(deadline->workspace_id);
  std::optional<QString> device_label;
  try {
    if (const auto device = service()->describe_device(deadline->device_id))
      device_label = device->display_name();
  } catch (const std::exception&) {
    // The device label is an extra: if the lookup fails, the dialog opens without it.
    device_label.reset();
  }

  ReminderDetailDialog dialog(panel() ? panel()->translator() : sw::Translator(), *deadline, workspace,
                              device_label, panel() ? panel()->theme_manager() : nullptr, dialog_parent());
  // The requests are connected before the dialog runs and handled while it is open. Each handler
  // takes the id the signal carries, not the one this method was called with.
  QObject::connect(&dialog, &ReminderDetailDialog::complete_requested, &receiver_, [this](const QString& id) {
    platform::guarded("REMINDER", [&] { _on_complete_reminder_from_detail(id); });
  });
  QObject::connect(&dialog, &ReminderDetailDialog::delete_requested, &receiver_, [this](const QString& id) {
    platform::guarded("REMINDER", [&] { deadlines_.on_cancel_todays_work_deadline(id); });
  });
  QObject::connect(
      &dialog, &ReminderDetailDialog::reschedule_requested, &receiver_, [this](const QString& id) {
        platform::guarded("REMINDER", [&] { deadlines_.on_reschedule_todays_work_deadline(id); });
      });
  // The dialog is a local object, so it is destroyed when this method returns, and its connections
  // end with it.
  platform::prompter().exec_dialog(&dialog);
}

void PanelOpening::_on_complete_reminder_from_detail(const QString& deadline_id) {
  const QString id = deadline_id.trimmed();
  if (id.isEmpty()) return;
  // The status is stored first, so that the lists reloaded below read the reminder as already
  // filed. If storing throws, the alert stays and no completion is shown.
  service()->set_deadline_workflow_status(id, QStringLiteral("filed"));
  if (host()) host()->acknowledge_deadline(id);
  if (panel()) panel()->deadlines_section()->clear_deadline_alert();
  deadlines_.reload_cross_case_lists();
  // The cross-case lists are reloaded in any case; the bound case's deadlines need showing only
  // when there is one.
  if (bound_case_.bound_case_id()) bound_case_.show_case_changes({QStringLiteral("deadlines")}, false);
  if (panel()) panel()->set_status(t(QStringLiteral("WS reminder detail completed")));
}

// ---------------------------------------------------------------- missing files

QString PanelOpening::missing_file_message(const std::optional<QString>& workspace_id,
                                           const QString& file_path,
                                           const std::optional<QString>& fingerprint) {
  // Blank arguments are passed as none. A failed lookup ends like one that found nothing, with the
  // plain missing-file text, so reporting a missing file doesn't itself fail on it.
  std::optional<sw::MissingDocumentLocation> where;
  try {
    where = service()->describe_missing_document_location(
        workspace_id ? non_empty(*workspace_id) : std::nullopt, non_empty(file_path),
        fingerprint ? non_empty(*fingerprint) : std::nullopt);
  } catch (const std::exception&) {
    where.reset();
  }
  if (!where) return t(QStringLiteral("WS deadline file missing"));
  const QString device = where->device_display_name();
  // The path is put in after the device name, so a path that happens to contain "{device}" is
  // shown unchanged. Without a known path the text names only the device.
  if (where->last_known_path && !where->last_known_path->isEmpty())
    return t(QStringLiteral("WS deadline file on other device with path"))
        .replace(QStringLiteral("{device}"), device)
        .replace(QStringLiteral("{path}"), *where->last_known_path);
  return t(QStringLiteral("WS deadline file on other device")).replace(QStringLiteral("{device}"), device);
}

void PanelOpening::report_missing_file(const std::optional<QString>& workspace_id, const QString& file_path,
                                       const std::optional<QString>& fingerprint) {
  // Goes to the panel's status text, not to a dialog, so the user has nothing to dismiss.
  if (panel()) panel()->set_status(missing_file_message(workspace_id, file_path, fingerprint));
}

void PanelOpening::_switch_panel_to_deadlines() {
  if (panel()) panel()->switch_section(QStringLiteral("deadlines"));
}
