// The client identity of the window's active case: the toolbar's dialog, the
// identity text it places on the page, and closing it when the page is edited.
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTimer>

#include "controllers/pdf_controller.h"
#include "controllers/text_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "smart_workspace/application/workspace_service.h"
#include "views/dialogs/client_identity_dialog.h"
#include "views/vesk_text_item.h"

// Keeps a single dialog for the window: a visible one is brought forward instead of being built
// again. A new one is opened with show(), so this method returns while the dialog is still up, and
// everything the user does there comes back through the save handler and the signals connected
// below.
void TolvanDocsApp::open_client_identity_dialog() {
  if (_client_identity_dialog && _client_identity_dialog->isVisible()) {
    _client_identity_dialog->raise();
    _client_identity_dialog->activateWindow();
    _client_identity_dialog->position_beside_host(this);
    return;
  }
  _client_identity_dialog.clear();

  const std::optional<ActiveCase> active = _active_case();
  if (!active || active->workspace_id.isEmpty() || !active->service) {
    platform::prompter().information(this, t("Notice"), t("Client identity need case"));
    return;
  }
  // The id and the service are held by value because the callbacks below run long after this
  // method has returned. If another case becomes active meanwhile, Save still writes to the case
  // the dialog was opened for.
  const QString case_id = active->workspace_id;
  const std::shared_ptr<sw::WorkspaceService> service = active->service;

  sw::ClientIdentity identity;
  QString case_name;
  try {
    identity = service->get_client_identity(case_id);
    if (const auto workspace = service->get_workspace(case_id)) case_name = workspace->metadata.name;
  } catch (const std::exception& e) {
    // The name lookup can throw after the identity was read, so both are reset together and the
    // dialog opens empty rather than half filled.
    platform::log("CLIENT_ID", "reading the identity failed: " + error_text(e));
    identity = sw::ClientIdentity();
    case_name.clear();
  }

  // Decided once: the place buttons need a page to place on.
  const bool may_place = !pane_->page_items.isEmpty() && pane_->current_page_number >= 0 &&
                         pane_->current_page_number < pane_->page_items.size() && pane_->pdf_controller() && pane_->pdf_controller()->doc;

  auto* dialog =
      new ClientIdentityDialog(translator(), identity, case_name, may_place, theme_manager.get(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog stores before it closes, so a failed save keeps it open with the typing.
  dialog->set_save_handler([service, case_id](const sw::ClientIdentity& typed) -> QString {
    // An empty return means stored; any other text is the failure message. Exceptions become text
    // here too, so none leaves the handler.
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
  QPointer<ClientIdentityDialog> guard(dialog);
  // The QPointer turns null if the dialog is destroyed first, which the finishing method allows
  // for.
  connect(dialog, &QDialog::finished, this, [this, guard, case_id, service](int result) {
    platform::guarded("CLIENT_ID", [&] { _on_client_identity_finished(guard, result, case_id, service); });
  });
  _client_identity_dialog = dialog;
  _dismiss_identity_on_view_click = false;
  dialog->position_beside_host(this);
  dialog->show();
  dialog->raise();
}

void TolvanDocsApp::_on_client_identity_finished(ClientIdentityDialog* dialog, int result_code,
                                                 const QString& case_id,
                                                 const std::shared_ptr<sw::WorkspaceService>& service) {
  _dismiss_identity_on_view_click = false;
  // Compared first, so that a late finish of an older dialog can't drop the pointer to a newer
  // one.
  if (dialog && _client_identity_dialog == dialog) _client_identity_dialog.clear();
  if (result_code != QDialog::Accepted || case_id.isEmpty() || !service) return;
  // The identity was stored by the dialog's Save; what shows it follows.
  update_context_bar();
  _show_success_message(t("Client identity saved"));
}

// Runs while the dialog stays open, so the conditions checked when it was built are checked again
// here: the document may have been closed or changed since.
void TolvanDocsApp::place_client_identity_text(const QString& raw) {
  const QString text = raw.trimmed();
  if (text.isEmpty()) return;
  // Must come before the page number is read below, so the text lands on the page in view and not
  // on one left behind by scrolling.
  pane_->make_viewport_page_current();
  const QList<QRectF> pages = pane_->annotation_page_rects();
  const int current = pane_->current_page_number;
  // Page numbers count from 0: with three pages, 0 to 2 pass, while -1 or 3 ends in the notice.
  if (!pane_->scene() || !pane_->text_controller() || !has_open_document() || current < 0 || current >= pages.size()) {
    platform::prompter().information(this, t("Notice"), t("Client identity place need pdf"));
    return;
  }
  WhiteBoxItem* cover = pane_->resolve_white_cover();
  VeskTextItem* item = pane_->text_controller()->add_text_to_page(pane_->scene(), pages[current], text, 18,
                                                         VeskTextItem::alignment_for_text(text));
  if (!item) return;
  pane_->attach_text_to_cover_or_stack(item, cover);
  // Leaves the new text as the only selected item.
  pane_->scene()->clearSelection();
  item->setSelected(true);
  if (pane_->view()) pane_->view()->centerOn(item);
  pane_->mark_document_changed();
  pin_text_tools_bar();
  _dismiss_identity_on_view_click = true;
  _show_success_message(t("Client identity text placed"));
  // Focus waits for the next turn of the event loop, after the click that asked for the text has
  // been handled; the text may be deleted by then, hence the QPointer.
  QPointer<VeskTextItem> placed(item);
  QTimer::singleShot(0, this, [placed] {
    if (placed) placed->setFocus();
  });
}

void TolvanDocsApp::_close_client_identity_for_page_edit() {
  // Saving closes the dialog; a save that fails leaves it open with its message.
  if (_client_identity_dialog && _client_identity_dialog->isVisible()) _client_identity_dialog->save();
  // Cleared whether or not the save succeeded; placing another text sets it again.
  _dismiss_identity_on_view_click = false;
}
