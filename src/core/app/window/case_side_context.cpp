// The context bar above the page view (the active case, the document and the
// page), the window title that follows it, the bar's window switcher, opening
// a case folder in a new window, and the client identity of the active case:
// its dialog, the identity text it places on the page, and closing it when the
// page is edited.
#include "core/app/window/case_side_context.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "controllers/pdf_controller.h"
#include "smart_workspace/presentation/shown_document.h"
#include "controllers/text_controller.h"
#include "controllers/window/window_manager.h"
#include "controllers/window/window_navigation.h"
#include "core/app/window/case_side_seams.h"
#include "core/app/window/document_pane.h"
#include "core/app/window/window_menu.h"
#include "core/ui/look_protocol.h"
#include "core/ui/display_text.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "translations/translation_manager.h"
#include "views/context_bar.h"
#include "views/dialogs/client_identity_dialog.h"
#include "views/vesk_graphics_view.h"
#include "views/vesk_text_item.h"

namespace {

// A folder's last component, trailing separators ignored; else the folder as given.
QString folder_label(const QString& folder) {
  // Separators are unified first, since the loop looks only for '/'. The loop is needed because
  // fileName() is empty for a path that ends in a slash: "/cases/north/" becomes "/cases/north"
  // and gives "north".
  QString trimmed = QDir::fromNativeSeparators(folder);
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  // A bare root "/" is kept by the size test and has no file name, so the folder comes back as it
  // was given.
  const QString name = QFileInfo(trimmed).fileName();
  return name.isEmpty() ? folder : name;
}

}  // namespace

// No widget is built here; create_context_bar() does that, and the methods that touch the bar test
// the pointer first.
CaseSideContext::CaseSideContext(CaseSideWindow& window, CaseSideContextHost& host, ThemeManager* theme,
                                 const CaseSideSeams& seams, QObject* parent)
    : QObject(parent), window_(window), host_(host), theme_(theme), seams_(seams) {}

// ---------------------------------------------------------------- the context bar

ContextBarWidget* CaseSideContext::create_context_bar() {
  // Made without a parent, so the caller has to place the returned bar in a layout or give it an
  // owner. The pointer kept here is what the later refreshes write to.
  context_bar_ = new ContextBarWidget(window_.translator(), theme_);
  context_bar_->hide();
  // The menu is looked up at each click rather than captured, so a window that has no menu at that
  // moment simply does nothing.
  context_bar_->set_window_switch_handler([this] {
    platform::guarded("WINDOW", [this] {
      if (WindowMenu* menu = WindowMenu::of(window())) menu->cycle_to_next_window();
    });
  });
  context_bar_->set_open_file_handler(
      [this] { platform::guarded("OPEN", [this] { window_.side_select_pdf(); }); });
  // Has to follow the creation above, because the refresh does nothing while there is no bar.
  refresh_open_file_icon();
  return context_bar_;
}

void CaseSideContext::refresh_open_file_icon() {
  if (context_bar_) context_bar_->set_open_file_icon(window_.side_toolbar_icon(QStringLiteral("open_file"), 26));
}

void CaseSideContext::retranslate() {
  // The cast finds the translation interface on a widget at run time. It also yields null for a
  // null bar, so a language change before the bar exists is harmless.
  if (auto* target = dynamic_cast<Retranslatable*>(static_cast<QWidget*>(context_bar_)))
    platform::guarded("LANGUAGE", [target] { target->retranslate_ui(); });
}

// Joins the fields that are not blank after trimming, so a missing one leaves no stray separator:
// name "Client A", no ID number and file number "12345-06-26" give "Client A · <label>
// 12345-06-26". With all three blank the result is empty.
QString CaseSideContext::client_summary_text(const sw::ClientIdentity& identity,
                                      const std::function<QString(const QString&)>& translate) {
  QStringList parts;
  const QString name = identity.client_name.trimmed();
  const QString id_number = identity.id_number.trimmed();
  const QString file_number = identity.file_number.trimmed();
  if (!name.isEmpty()) parts << name;
  // Numbers keep their own order inside a right-to-left line (12345-06-26, not 26-06-12345).
  const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
  const auto shown = [rtl](const QString& number) { return rtl ? ui_text::isolate_name(number) : number; };
  if (!id_number.isEmpty()) parts << shown(id_number);
  if (!file_number.isEmpty()) {
    // The file number alone gets a label; without a translator the key itself serves as the label.
    const QString label = translate ? translate(QStringLiteral("Client identity file number"))
                                    : QStringLiteral("Client identity file number");
    parts << label + QLatin1Char(' ') + shown(file_number);
  }
  return parts.join(QStringLiteral(" · "));
}

// Reads the name straight from the service, not from what the bar last showed. The result is
// declared outside the lambda, so having no active case returns an empty string.
QString CaseSideContext::context_case_name() const {
  QString name;
  platform::guarded("CONTEXT", [&] {
    if (const auto active = host_.active_case()) {
      // The scope must be a named local: it has to live until the name below has been read. It
      // works on the same case_reads_ that update_context_bar() uses.
      const auto reads = active->service->read_scope(&case_reads_);
      name = active->service->case_name(active->workspace_id);
    }
  });
  return name;
}

// Gathers the case, document and page into one binding, then updates the window title, then the
// window switchers. Without a bar it returns at once and leaves the title and switchers alone too.
void CaseSideContext::update_context_bar() {
  if (!context_bar_) return;
  QString case_name;
  QString case_folder;
  QString client_summary;
  if (const auto active = host_.active_case()) {
    const auto& [workspace_id, service] = *active;
    try {
      // This runs on every page change: the case's own row and folder, on the kept
      // connection, never the case's documents.
      const auto reads = service->read_scope(&case_reads_);
      case_name = service->case_name(workspace_id);
      case_folder = service->get_case_folder_path(workspace_id).value_or(QString());
      client_summary = client_summary_text(service->get_client_identity(workspace_id), window_.translator());
    } catch (const std::exception& e) {
      // A case deleted elsewhere (or a database that cannot be read) leaves the document alone.
      platform::log("CONTEXT", "reading the active case failed: " + error_text(e));
      // All three are cleared together, because the name or folder may already have been read when
      // a later call threw. The bar then shows the document as standalone instead of half a case.
      case_name.clear();
      case_folder.clear();
      client_summary.clear();
    }
  }

  DocumentPane& pane = window_.side_pane();
  QString document_name;
  if (window_.side_has_loaded_document()) document_name = QFileInfo(pane.shown_document().file_path()).fileName();

  ContextBarWidget::Binding binding;
  binding.case_name = case_name;
  binding.case_folder = case_folder;
  binding.document_name = document_name;
  // This is the pane's zero-based index, passed on unchanged; the first page is 0.
  binding.page = pane.current_page_number;
  binding.page_count = int(pane.page_items.size());
  // A case without a document is visible but not standalone, a document without a case is both,
  // and with neither the bar is not visible.
  binding.visible = !case_name.isEmpty() || !document_name.isEmpty();
  binding.standalone = !document_name.isEmpty() && case_name.isEmpty();
  binding.client_summary = client_summary;
  context_bar_->bind_context(binding);

  // The title must be set before the summary below is built, since that summary includes
  // windowTitle().
  window_.side_show_context_title(case_name, document_name);
  // The other windows' switchers name this one: they follow when its case or
  // document changed, not only at the next cycle. A page change alone tells nobody.
  const QString told =
      case_name + QLatin1Char('\n') + document_name + QLatin1Char('\n') + window()->windowTitle();
  // The line breaks between the parts keep different pairs apart: case "ab" with document "c" does
  // not compare equal to case "a" with document "bc".
  WindowManager* manager = window_.registry();
  if (manager && told != switcher_summary_told_) {
    // Recorded before the manager is called, so an update that came back here during the call
    // would find nothing new to tell.
    switcher_summary_told_ = told;
    manager->refresh_window_switchers();
  } else {
    // With no manager or nothing new to tell, only this window's own switcher is brought up to
    // date.
    window_.refresh_window_switcher();
  }
}

// The button is shown only from two visible windows up. Its label names the next window's content
// if there is any, and otherwise gives just the number of windows.
void CaseSideContext::refresh_window_switcher() {
  if (!context_bar_) return;
  WindowManager* manager = window_.registry();
  // Having no manager counts as no visible windows, which hides the switcher below.
  const QList<QWidget*> shown = manager ? manager->visible_windows() : QList<QWidget*>();
  if (shown.size() < 2) {
    context_bar_->update_window_switcher(false);
    return;
  }
  QString summary;
  platform::guarded("WINDOW", [&] {
    // The next window wraps round: with three windows and this one at index 2, (2 + 1) % 3 gives
    // index 0. A window missing from the list gives -1, and the label falls back to the count.
    const qsizetype here = shown.indexOf(window());
    // A window with neither case nor document is counted, not named by its title.
    if (here >= 0)
      summary = WindowManager::window_content_summary(
          shown[(here + 1) % shown.size()], ui_text::reading_direction(t("Window switcher other case")));
  });
  const QString count = QString::number(shown.size());
  const QString label = summary.isEmpty() ? tn("Window switcher button", shown.size())
                                          : t("Window switcher other case")
                                                .replace(QStringLiteral("{case}"), summary)
                                                .replace(QStringLiteral("{count}"), count);
  // The hint gets its own shortcut filled in first, because the tooltip takes it in whole as
  // {help}.
  const QString hint =
      t("Window switch keyboard hint").replace(QStringLiteral("{shortcut}"), next_window_shortcut_display());
  const QString tooltip = tn("Window switcher tooltip", shown.size())
                              .replace(QStringLiteral("{shortcut}"), next_window_shortcut_display())
                              .replace(QStringLiteral("{help}"), hint);
  context_bar_->update_window_switcher(true, label, tooltip);
}

// Asks for a folder, has the window manager open it as a case in another window, and lets that new
// window announce it. This window's own case and document are not touched here.
void CaseSideContext::open_case_folder_in_new_window() {
  if (!host_.has_case_bridge()) {
    platform::prompter().information(window(), t("Notice"), t("Window menu new case unavailable"));
    return;
  }
  platform::FileRequest request;
  request.parent = window();
  request.caption = t("Window menu new case");
  const QString work_folder = host_.default_work_folder();
  // The default work folder is used only if it still exists as a directory; otherwise the chooser
  // starts in the home folder.
  request.directory =
      !work_folder.isEmpty() && QFileInfo(work_folder).isDir() ? work_folder : QDir::homePath();
  const QString folder = platform::prompter().existing_directory(request);
  WindowManager* manager = window_.registry();
  if (folder.isEmpty() || !manager) return;

  // Tells a refusal, already explained to the user, from a failure that still needs a warning
  // here.
  bool refused = false;
  DocumentWindow* opened = manager->open_case_folder_in_new_window({}, folder, &window_, {}, &refused);
  if (!opened) {
    // A refused folder was told about by the window that refused it.
    if (!refused) platform::prompter().warning(window(), t("Notice"), t("Window menu new case failed"));
    return;
  }
  // The new window may have no readable case name; the folder's last component then takes its
  // place in the notice.
  const QString case_name = opened->context_case_name();
  const QString label = folder_label(folder);
  const QString notice = t("Opened case in new window notice")
                             .replace(QStringLiteral("{case}"), case_name.isEmpty() ? label : case_name)
                             .replace(QStringLiteral("{folder}"), label) +
                         QLatin1Char('\n') +
                         t("Window switch keyboard hint")
                             .replace(QStringLiteral("{shortcut}"), t("Window switch shortcut next"));
  QPointer<QWidget> target(opened->window_widget());
  // The new window is the timer's context object, so closing and destroying it before the delay
  // ends cancels the notice. The cast gets back from the widget to the interface that can show the
  // message.
  QTimer::singleShot(seams_.new_case_notice_delay_ms, target, [target, notice] {
    platform::guarded("WINDOW", [&] {
      if (auto* shown = dynamic_cast<DocumentWindow*>(target.data())) shown->show_success_message(notice);
    });
  });
  manager->refresh_window_switchers();
}

// ---------------------------------------------------------------- the account's windows

bool CaseSideContext::settle_account_windows() {
  // True means the account may be left, false that it must stay. With no visible dialog or nothing
  // unsaved there is nothing to ask.
  ClientIdentityDialog* dialog = client_identity_dialog_;
  if (!dialog || !dialog->isVisible() || !dialog->has_unsaved_changes()) return true;
  dialog->raise();
  platform::UnsavedQuestion question;
  question.parent = dialog;
  question.title = t("Unsaved Changes");
  question.text = t("Client identity unsaved at sign-out");
  switch (platform::ask_unsaved_changes(platform::prompter(), question, window_.translator())) {
    case platform::UnsavedChoice::Save:
      // Stored into the case of the account still signed in; a refused date or a
      // failed store keeps the dialog, the typing and the account.
      return dialog->save();
    case platform::UnsavedChoice::Discard:
      // The dialog stays open for now; close_account_windows() is what rejects it and drops the
      // typing.
      return true;
    case platform::UnsavedChoice::Cancel:
      break;
  }
  return false;
}

void CaseSideContext::close_account_windows() {
  // Asks nothing, so unsaved typing is lost here; settle_account_windows() is the step that offers
  // to save it and has to come first.
  dismiss_identity_on_view_click_ = false;
  if (QPointer<ClientIdentityDialog> dialog = client_identity_dialog_) {
    // Forgotten before reject(), which emits finished while it runs. The finish handler then finds
    // no current dialog to clear, and a rejected result makes it stop before any refresh.
    client_identity_dialog_.clear();
    dialog->reject();  // deleted on close
  }
  // Takes the panel only if it already exists, so that leaving an account does not build one just
  // to close its windows.
  if (WorkspacePanel* panel = host_.panel_if_made())
    if (DeadlinesSection* deadlines = panel->deadlines_section())
      platform::guarded("LOGOUT", [&] { deadlines->close_cross_case_windows(); });
}

// ---------------------------------------------------------------- client identity

ClientIdentityDialog* CaseSideContext::client_identity_dialog() const { return client_identity_dialog_; }

// Keeps to one dialog at a time. One that is already visible is brought forward with its typing
// intact, and it stays tied to the case it was opened for even if another case has become active.
void CaseSideContext::open_client_identity_dialog() {
  if (client_identity_dialog_ && client_identity_dialog_->isVisible()) {
    client_identity_dialog_->raise();
    client_identity_dialog_->activateWindow();
    client_identity_dialog_->position_beside_host(window());
    return;
  }
  client_identity_dialog_.clear();

  const std::optional<CaseSideWindow::ActiveCase> active = window_.side_active_case();
  if (!active || active->workspace_id.isEmpty() || !active->service) {
    platform::prompter().information(window(), t("Notice"), t("Client identity need case"));
    return;
  }
  // Both are copied for the handlers below, so a save goes to this case whatever is active by
  // then. The shared pointer keeps the service alive as long as the dialog's handlers need it.
  const QString case_id = active->workspace_id;
  const std::shared_ptr<sw::WorkspaceService> service = active->service;

  sw::ClientIdentity identity;
  QString case_name;
  try {
    identity = service->get_client_identity(case_id);
    if (const auto workspace = service->get_workspace(case_id)) case_name = workspace->metadata.name;
  } catch (const std::exception& e) {
    platform::log("CLIENT_ID", "reading the identity failed: " + error_text(e));
    identity = sw::ClientIdentity();
    case_name.clear();
  }

  // Decided once: the place buttons need a page to place on.
  const DocumentPane& pane = window_.side_pane();
  // Checks the index as well as the list, since a page must actually be current.
  // place_client_identity_text() checks again, because the document can be closed while the dialog
  // is open.
  const bool may_place = !pane.page_items.isEmpty() && pane.current_page_number >= 0 &&
                         pane.current_page_number < pane.page_items.size() && pane.pdf_controller() &&
                         pane.pdf_controller()->has_document();

  auto* dialog =
      new ClientIdentityDialog(window_.translator(), identity, case_name, may_place, theme_, window());
  // Closing destroys the dialog, which is why it is remembered through guarded pointers that turn
  // null by themselves.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog stores before it closes, so a failed save keeps it open with the typing.
  dialog->set_save_handler([service, case_id](const sw::ClientIdentity& typed) -> QString {
    // An empty string reports success and any other text is the error. A case that no longer
    // exists is therefore returned as a message, just like an exception.
    try {
      if (!service->set_client_identity(case_id, typed))
        return QStringLiteral("Workspace not found: ") + case_id;
      return {};
    } catch (const std::exception& e) {
      return error_text(e);
    }
  });
  connect(dialog, &ClientIdentityDialog::place_id_requested, this, [this](const QString& text) {
    platform::guarded("CLIENT_ID", [&] { place_client_identity_text(text); });
  });
  connect(dialog, &ClientIdentityDialog::place_name_requested, this, [this](const QString& text) {
    platform::guarded("CLIENT_ID", [&] { place_client_identity_text(text); });
  });
  // The handler may be handed null if the dialog is gone, so on_client_identity_finished() tests
  // it before comparing.
  QPointer<ClientIdentityDialog> guard(dialog);
  connect(dialog, &QDialog::finished, this, [this, guard, case_id, service](int result) {
    platform::guarded("CLIENT_ID", [&] { on_client_identity_finished(guard, result, case_id, service); });
  });
  client_identity_dialog_ = dialog;
  dismiss_identity_on_view_click_ = false;
  // Positioned before it is shown, so that it does not appear elsewhere and then jump.
  dialog->position_beside_host(window());
  dialog->show();
  dialog->raise();
}

void CaseSideContext::on_client_identity_finished(ClientIdentityDialog* dialog, int result_code,
                                           const QString& case_id,
                                           const std::shared_ptr<sw::WorkspaceService>& service) {
  dismiss_identity_on_view_click_ = false;
  // The comparison keeps an older dialog that finishes late from clearing the pointer to a newer
  // one.
  if (dialog && client_identity_dialog_ == dialog) client_identity_dialog_.clear();
  if (result_code != QDialog::Accepted || case_id.isEmpty() || !service) return;
  // The identity was stored by the dialog's Save; what shows it follows.
  host_.refresh_panel(false);
  // Reads the identity again, which brings the new client summary into the bar.
  update_context_bar();
  window_.show_success_message(t("Client identity saved"));
}

// Puts the text on the page in view as an ordinary text item, selected and ready for typing. Blank
// text is ignored without a message, while a missing document or page is told to the user.
void CaseSideContext::place_client_identity_text(const QString& raw) {
  const QString text = raw.trimmed();
  if (text.isEmpty()) return;
  DocumentPane& pane = window_.side_pane();
  // Must come before the current page is read below; otherwise the text could land on a page the
  // user has scrolled away from.
  pane.make_viewport_page_current();
  const QList<QRectF> pages = pane.annotation_page_rects();
  const int current = pane.current_page_number;
  if (!pane.scene() || !pane.text_controller() || !window_.side_has_open_document() || current < 0 ||
      current >= pages.size()) {
    platform::prompter().information(window(), t("Notice"), t("Client identity place need pdf"));
    return;
  }
  WhiteBoxItem* cover = pane.resolve_white_cover();
  VeskTextItem* item = pane.text_controller()->add_text_to_page(pane.scene(), pages[current], text, 18,
                                                                VeskTextItem::alignment_for_text(text));
  if (!item) return;
  pane.attach_text_to_cover_or_stack(item, cover);
  // Cleared first so that the new text is the only item selected.
  pane.scene()->clearSelection();
  item->setSelected(true);
  if (pane.view()) pane.view()->centerOn(item);
  // Reached only once an item was really added, so a failed placing does not mark the document as
  // changed.
  pane.mark_document_changed();
  window_.side_pin_text_tools_bar();
  // Stays set until the dialog finishes or is opened anew, the account's windows are closed, or
  // close_client_identity_for_page_edit() runs.
  dismiss_identity_on_view_click_ = true;
  window_.show_success_message(t("Client identity text placed"));
  QPointer<VeskTextItem> placed(item);
  // Focus waits for the next turn of the event loop, after the click that asked for the placing
  // has been handled. The item may be deleted in between, hence the guarded pointer.
  QTimer::singleShot(0, this, [placed] {
    if (placed) placed->setFocus();
  });
}

void CaseSideContext::close_client_identity_for_page_edit() {
  // Saving closes the dialog; a save that fails leaves it open with its message.
  if (client_identity_dialog_ && client_identity_dialog_->isVisible()) client_identity_dialog_->save();
  // Cleared even when the save failed and the dialog is still open; placing text again sets it
  // once more.
  dismiss_identity_on_view_click_ = false;
}
