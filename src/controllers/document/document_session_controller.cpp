/*
 * Sets a window's open PDF aside in memory and brings it back, and settles unsaved changes before
 * a document gives way. Parking moves the live controller, scene items, signature state, page
 * history and appendix state out of the window into a shared record, and the window gets a fresh,
 * empty controller; restoring hands the same things back. The live document must be parked or
 * reset before another record is restored. The list of parked records holds weak references, so
 * whoever keeps the shared pointer decides how long a record lives. A parked document can be saved
 * without being shown, from a scene built just for that save.
 */
#include "controllers/document/document_session_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "controllers/pdf/overlay_burn_in.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/save_handler.h"
#include "controllers/signature/session_controller.h"
#include "controllers/window/document_events.h"
#include "core/ui/display_text.h"
#include "core/ui/error_texts.h"
#include "pdf/document.h"
#include "pdf/errors.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "views/page_pixmap_item.h"

namespace {

// Only asks: nothing is saved or dropped here, so each caller acts on the answer itself.
platform::UnsavedChoice ask_save_changes(DocumentSessionHost* app, const QString& text,
                                         const QString& file_name) {
  platform::UnsavedQuestion question;
  question.parent = app->window_widget();
  question.title = app->t(QStringLiteral("Save Changes"));
  question.text = text;
  // The window is right to left in every language: the name keeps its own order.
  question.informative_text = ui_text::isolate_name(file_name);
  // Handed over as a key, unlike the title and text above, which are already translated; the
  // callback passed below does the translating.
  question.discard_key = QStringLiteral("Don't Save");
  return platform::ask_unsaved_changes(platform::prompter(), question,
                                       [app](const QString& key) { return app->t(key); });
}

// Asks about the unsaved changes of file_name: true when the caller may go on (the
// changes were saved, or the user chose not to save them).
bool settle_by_question(DocumentSessionHost* app, const QString& text, const QString& file_name,
                        const std::function<bool()>& save) {
  // Cancel and Discard are answered at once; only Save goes on to run the callback below.
  switch (ask_save_changes(app, text, file_name)) {
    case platform::UnsavedChoice::Cancel:
      return false;
    case platform::UnsavedChoice::Discard:
      return true;
    case platform::UnsavedChoice::Save:
      break;
  }
  // Starts as false, so a save that ends in an exception counts as not saved and the caller does
  // not go on to drop the document.
  bool saved = false;
  platform::guarded("SESSION", [&] { saved = save(); });
  return saved;
}

// With signature sessions the current signature is committed through them. Without them the window
// just forgets its reference, and the item itself is not deleted here.
void commit_signature(DocumentSessionHost* app) {
  platform::guarded("SESSION", [app] {
    if (app->signature_sessions())
      app->signature_sessions()->commit_current_signature();
    else
      app->live_signature_item().clear();
  });
}

// Children are left out because Qt moves and deletes them with their parent: a list that also held
// them would delete them twice in dispose(). A null scene gives an empty list.
QList<QGraphicsItem*> top_level_items(const QGraphicsScene* scene) {
  QList<QGraphicsItem*> top;
  if (!scene) return top;
  for (QGraphicsItem* item : scene->items())
    if (!item->parentItem()) top.append(item);
  return top;
}

}  // namespace

// ---------------------------------------------------------------- the parked record

ParkedDocumentSession::~ParkedDocumentSession() { dispose(); }

// Also false for a record that was disposed of or restored, since both clear its controller.
bool ParkedDocumentSession::has_changes() const {
  return pdf_controller && pdf_controller->has_document() && pdf_controller->has_changes();
}

QString ParkedDocumentSession::current_file() const {
  return pdf_controller ? pdf_controller->current_file_path() : QString();
}

// Runs from the destructor and may also be called earlier. A second call finds an empty item list
// and no controller, so nothing is deleted twice.
void ParkedDocumentSession::dispose() {
  // The list is emptied before the first delete, so code reached from an item's destructor finds
  // no half-deleted items in the record.
  const QList<QGraphicsItem*> items = std::exchange(scene_items, {});
  for (QGraphicsItem* item : items) {
    if (item->scene()) item->scene()->removeItem(item);
    delete item;
  }
  page_items.clear();
  current_signature_item.clear();
  original_signature_pixmap = QPixmap();
  page_undo_stack.reset();
  if (PDFController* ctl = pdf_controller.data()) {
    // Cleared before the close, so a nested dispose() cannot delete the same controller again.
    pdf_controller.clear();
    // The destructor comes through here, and an exception leaving a destructor would end the
    // program; a failed close must not stop the delete below either.
    try {
      ctl->close();
    } catch (...) {
    }
    ctl->set_scene(nullptr);
    ctl->set_host(nullptr);
    delete ctl;
  }
}

// ---------------------------------------------------------------- the controller

DocumentSessionController::DocumentSessionController(DocumentSessionHost* host, QObject* parent)
    : QObject(parent), app(host) {}

// True means the caller may replace the document: there was nothing to save, the user discarded
// the changes, or the save succeeded. Cancel and a failed save give false and leave the document
// open.
bool DocumentSessionController::confirm_save_if_needed() {
  PDFController* ctl = app ? app->live_pdf_controller() : nullptr;
  if (!ctl || !ctl->has_changes() || !ctl->has_document()) return true;
  // The signature is settled before the question, so a save chosen there starts with no signature
  // still pending.
  commit_signature(app);
  const QString shown = ctl->current_file_path();
  return settle_by_question(app, app->t(QStringLiteral("The current document has unsaved changes.")),
                            QFileInfo(shown).fileName(), [this] { return app->save_live_document(); });
}

// Gives the bare answer, where confirm_save_if_needed() also carries it out: on Save, the caller
// has to do the saving. No value means there was nothing to ask. With named set, the question
// itself contains the file name, for when several documents may be asked about.
std::optional<platform::UnsavedChoice> DocumentSessionController::ask_about_live_changes(bool named) {
  PDFController* ctl = app ? app->live_pdf_controller() : nullptr;
  if (!ctl || !ctl->has_changes() || !ctl->has_document()) return std::nullopt;
  commit_signature(app);
  const QString shown = ctl->current_file_path();
  const QString name = QFileInfo(shown).fileName();
  const QString text = named ? app->t(QStringLiteral("Document has unsaved changes"))
                                   .replace(QStringLiteral("{name}"), ui_text::isolate_name(name))
                             : app->t(QStringLiteral("The current document has unsaved changes."));
  return ask_save_changes(app, text, name);
}

// The counterpart for a parked document. It always names the file, since the user does not see
// that document, and it leaves the record as it was whatever the answer.
std::optional<platform::UnsavedChoice> DocumentSessionController::ask_about_parked_changes(
    const ParkedDocumentSession& record) {
  if (!app || !record.has_changes()) return std::nullopt;
  const QString name = QFileInfo(record.current_file()).fileName();
  return ask_save_changes(app,
                          app->t(QStringLiteral("Document has unsaved changes"))
                              .replace(QStringLiteral("{name}"), ui_text::isolate_name(name)),
                          name);
}

// False leaves the live document untouched. With no document open it returns true at once, without
// resetting anything.
bool DocumentSessionController::prepare_open_document() {
  if (!app || !app->live_pdf_controller() || !app->live_pdf_controller()->has_document()) return true;
  if (!confirm_save_if_needed()) return false;
  reset_document_session();
  // The same controller is used for the next document, so it is tied to the window's scene again
  // after the reset.
  if (PDFController* ctl = app->live_pdf_controller()) ctl->set_scene(app->document_scene());
  return true;
}

// Drops the live document without asking, so unsaved changes must be settled first, as
// prepare_open_document() does.
void DocumentSessionController::reset_document_session() {
  if (!app) return;
  // Stopped before the close, so that no background page load goes on for a document that is being
  // taken apart.
  platform::guarded("SESSION", [&] { app->cancel_progressive_load(); });
  commit_signature(app);
  if (PDFController* ctl = app->live_pdf_controller()) {
    // A close that fails is passed over: the scene, page list and history below must still be
    // emptied.
    try {
      ctl->close();
    } catch (...) {
    }
  }
  platform::guarded("SESSION", [&] { app->clear_find_highlights(); });
  if (app->page_view()) {
    app->page_view()->clear_pages();
  } else {
    // Clearing the scene deletes its items, so the page list that refers to them has to be emptied
    // along with it.
    if (app->document_scene()) app->document_scene()->clear();
    app->page_column().page_items.clear();
  }
  app->live_signature_item().clear();
  app->live_signature_pixmap() = QPixmap();
  app->page_column().current_page_number = 0;
  if (app->live_page_history()) app->live_page_history()->clear();
  platform::guarded("SESSION", [&] { app->clear_page_thumbnails(); });
}

// Both the controller and the page items are told to drop their pictures. The page items stay with
// their geometry, so the document can be laid out again without being reopened.
void DocumentSessionController::release_rasters(ParkedDocumentSession& record) {
  if (PDFController* ctl = record.pdf_controller) ctl->release_all_rasters();
  for (const PageItem& page : std::as_const(record.page_items)) {
    if (!page.item) continue;
    page.item->set_raster(QPixmap());
    page.item->set_screen_raster(QPixmap(), 0.0);
    page.item->set_preview(QPixmap());
  }
}

// Returns null when no document is open. Otherwise the caller must keep the returned pointer:
// parked_ does not keep the record alive, and its destructor closes the document and deletes its
// items.
std::shared_ptr<ParkedDocumentSession> DocumentSessionController::park_current_session() {
  PDFController* ctl = app ? app->live_pdf_controller() : nullptr;
  if (!ctl || !ctl->has_document()) return nullptr;
  platform::guarded("SESSION", [&] { app->cancel_progressive_load(); });
  // Highlights of a search point into this scene; they are not the document's.
  platform::guarded("SESSION", [&] { app->clear_find_highlights(); });
  platform::guarded("SESSION", [&] { app->remove_tag_badges(); });

  auto record = std::make_shared<ParkedDocumentSession>();
  // From here the record answers for this controller; the window receives a new one further down.
  record->pdf_controller = ctl;
  record->page_items = app->page_column().page_items;
  record->current_page_number = std::max(0, app->page_column().current_page_number);
  // Taken before the items leave the scene: the window forgets its live
  // signature as soon as it leaves.
  record->current_signature_item = app->live_signature_item();
  record->original_signature_pixmap = app->live_signature_pixmap();
  record->page_undo_stack = std::move(app->live_page_history());
  // The old history went with the record, so the window gets an empty one at once and is not left
  // with a null pointer.
  app->live_page_history() = std::make_unique<PageUndoStack>();
  record->appendix_items = std::exchange(app->live_appendix_items(), {});
  record->appendix_settings = std::exchange(app->live_appendix_settings(), {});
  record->appendix_bound_document = std::exchange(app->live_appendix_bound_document(), {});
  if (app->document_scene()) {
    record->scene_rect = app->document_scene()->sceneRect();
    record->scene_items = top_level_items(app->document_scene());
    // Qt gives up ownership of an item taken off its scene, and its children go with it. From now
    // on the record must delete these items or hand them back.
    for (QGraphicsItem* item : std::as_const(record->scene_items)) app->document_scene()->removeItem(item);
  }

  ctl->set_scene(nullptr);
  // The window's list is emptied before clear_pages() runs, so that call does not find the parked
  // pages in it.
  app->page_column().page_items.clear();
  app->live_signature_item().clear();
  app->live_signature_pixmap() = QPixmap();
  app->page_column().current_page_number = 0;
  platform::guarded("SESSION", [&] {
    if (app->page_view()) app->page_view()->clear_pages();
  });
  platform::guarded("SESSION", [&] { app->clear_page_thumbnails(); });

  // The new controller takes over the host, resource path, file access hook and rendering limits
  // of the parked one, so the next document opens under the same conditions. A further setting of
  // this kind has to be copied here too.
  auto* fresh = new PDFController(&app->document_settings(), app->window_widget());
  fresh->set_host(ctl->host());
  fresh->set_scene(app->document_scene());
  fresh->set_resource_path(ctl->resource_path());
  fresh->set_prepare_file_access(ctl->prepare_file_access());
  fresh->set_raster_memory_budget(ctl->raster_memory_budget());
  fresh->set_render_time_limit_ms(ctl->render_time_limit_ms());
  fresh->set_render_memory_limit(ctl->render_memory_limit());
  app->set_live_pdf_controller(fresh);

  release_rasters(*record);
  parked_.push_back(record);
  return record;
}

// False means the record was not shown. A record whose controller no longer holds a document is
// disposed of; one refused because another document is live stays whole and can be restored later.
bool DocumentSessionController::restore_session(const std::shared_ptr<ParkedDocumentSession>& record) {
  if (!app || !record || !record->pdf_controller) return false;
  PDFController* ctl = record->pdf_controller;
  if (!ctl->has_document()) {
    record->dispose();
    return false;
  }
  PDFController* live = app->live_pdf_controller();
  // The live document must have been parked or reset: replacing it here would
  // drop it with its changes.
  if (live && live != ctl && live->has_document()) return false;
  platform::guarded("SESSION", [&] { app->cancel_progressive_load(); });
  if (live && live != ctl) {
    live->close();
    // Deleted on a later event-loop turn, because a call from this controller may still be on the
    // stack.
    live->deleteLater();
  }

  if (QGraphicsScene* scene = app->document_scene()) {
    // Whatever else is left on the scene is deleted, while the record's own items are spared in
    // case some are already there.
    const QSet<QGraphicsItem*> own(record->scene_items.begin(), record->scene_items.end());
    for (QGraphicsItem* item : top_level_items(scene)) {
      if (own.contains(item)) continue;
      scene->removeItem(item);
      delete item;
    }
    for (QGraphicsItem* item : std::as_const(record->scene_items))
      if (item->scene() != scene) scene->addItem(item);
    // A null rectangle is skipped: in Qt, setting one makes the scene work out its extent from its
    // items.
    if (!record->scene_rect.isNull()) scene->setSceneRect(record->scene_rect);
  }
  // The host comes from the controller being replaced when there is one; otherwise the restored
  // controller keeps its own.
  ctl->set_host(live ? live->host() : ctl->host());
  ctl->set_scene(app->document_scene());
  app->set_live_pdf_controller(ctl);

  app->page_column().page_items = record->page_items;
  app->page_column().current_page_number = std::max(0, record->current_page_number);
  app->live_signature_item() = record->current_signature_item;
  app->live_signature_pixmap() = record->original_signature_pixmap;
  // A file deleted or moved meanwhile is not written back blindly: Save asks where.
  ctl->recheck_save_path();
  const QString display_path = ctl->current_file_path();
  // Without a history in the record, the window keeps the one it has, so the pointer is not
  // overwritten with null.
  if (record->page_undo_stack) app->live_page_history() = std::move(record->page_undo_stack);
  app->live_appendix_items() = std::exchange(record->appendix_items, {});
  app->live_appendix_settings() = std::exchange(record->appendix_settings, {});
  app->live_appendix_bound_document() = std::exchange(record->appendix_bound_document, {});

  // The record hands everything back; its holder drops it.
  record->pdf_controller.clear();
  // With the controller and this list emptied, the record's destructor no longer deletes what the
  // window now shows.
  record->scene_items.clear();
  record->page_items.clear();
  record->current_signature_item.clear();
  record->original_signature_pixmap = QPixmap();

  platform::guarded("SESSION", [&] { app->show_document_view(); });
  platform::guarded("SESSION", [&] {
    if (app->page_view()) app->page_view()->adopt_laid_out_document();
    app->clear_page_thumbnails();
    app->refresh_thumbnails();
  });
  app->page_column().fit_to_width_mode = true;
  // Copied now, so the queued call goes to the restored page even if the current page number
  // changes before it runs.
  const int page = app->page_column().current_page_number;
  QPointer<QWidget> window = app->window_widget();
  DocumentSessionHost* host = app;
  QTimer::singleShot(0, window, [window, host, page] {
    if (window) platform::guarded("SESSION", [&] { host->fit_and_show_page_top(page); });
  });
  platform::guarded("SESSION", [&] { app->start_progressive_load(); });
  DocumentEvents& events = app->document_events();
  emit events.document_name_shown(display_path, false);
  // The case side holds the document shown again, as after an open of it: a
  // save relinks its own case, not that of the document shown before.
  emit events.document_restored(display_path);
  emit events.document_view_changed();
  platform::guarded("SESSION", [&] { app->redraw_tag_badges(); });
  return true;
}

// Leaves out records whose holder has let go of them and records already restored or disposed of,
// as those have no controller.
QList<std::shared_ptr<ParkedDocumentSession>> DocumentSessionController::parked_sessions() const {
  QList<std::shared_ptr<ParkedDocumentSession>> held;
  for (const auto& weak : parked_) {
    std::shared_ptr<ParkedDocumentSession> record = weak.lock();
    if (record && record->pdf_controller) held.append(record);
  }
  return held;
}

void DocumentSessionController::dispose_parked_sessions() {
  // Empties the records even while tabs still hold pointers to them; those holders keep an empty
  // shell that restore_session() refuses.
  for (const auto& record : parked_sessions()) record->dispose();
  parked_.clear();
}

// True only when the file was written with every item in it. Refusals come first, before any item
// is moved: a changed source, a missing folder, no target chosen, or a declined overwrite.
bool DocumentSessionController::save_parked_session(ParkedDocumentSession& record) {
  PDFController* ctl = record.pdf_controller;
  if (!app || !ctl || !ctl->has_document()) return false;
  try {
    // Its file read in place holds other bytes: nothing could be written.
    ctl->document()->check_source_intact();
  } catch (const pdf::SourceChangedError& e) {
    platform::prompter().critical(
        app->window_widget(), app->t(QStringLiteral("Error")),
        app->t(QStringLiteral("Unable to save file:")) + QLatin1Char('\n') +
            ui_text::user_error_text(e, [this](const QString& key) { return app->t(key); }));
    return false;
  }
  // The file the document was opened from (or last saved to): its case is told
  // of the save by the digest that file had.
  const QString former = ctl->file_path();
  QString target = ctl->current_file_path();
  if (save_folder_gone(target) &&
      !offer_save_as_for_gone_folder(
          app->window_widget(), [this](const QString& key) { return app->t(key); }, target))
    return false;
  // Asks for a place when there is no file to write over. If /a/b.pdf was deleted but /a remains,
  // the dialog proposes /a/b.pdf; if /a is gone too, b.pdf in the home folder; with no path at
  // all, document.pdf there.
  if (target.isEmpty() || !QFileInfo(target).isFile()) {
    // Hides the outer name inside this block only: the event below still sends the path read
    // before the save.
    const QFileInfo former(target);
    platform::FileRequest request;
    request.parent = app->window_widget();
    request.caption = app->t(QStringLiteral("Save PDF"));
    const QString folder =
        !target.isEmpty() && former.dir().exists() ? former.absolutePath() : QDir::homePath();
    request.directory =
        QDir(folder).filePath(target.isEmpty() ? QStringLiteral("document.pdf") : former.fileName());
    request.filter = QStringLiteral("PDF Files (*.pdf)");
    target = platform::prompter().save_file(request);
    if (target.isEmpty()) return false;
  }
  SaveOverCheck check(
      app->window_widget(), [this](const QString& key) { return app->t(key); }, &ctl->file_stamp(), target);
  if (!check.confirm()) return false;

  // The record's own items on a scene of their own: the burn-in reads them
  // where they lie on the record's pages; the window's scene is not involved.
  QGraphicsScene own;
  if (!record.scene_rect.isNull()) own.setSceneRect(record.scene_rect);
  for (QGraphicsItem* item : std::as_const(record.scene_items)) own.addItem(item);
  QList<QRectF> rects;
  QList<QSize> raster_sizes;
  for (const PageItem& page : std::as_const(record.page_items)) {
    // Both lists get one entry per page in the same order, so position n in each describes the
    // same page.
    rects.append(page.rect);
    raster_sizes.append(ctl->raster_size(page.index));
  }
  QString saved;
  int left_out = 0;
  QString failure;
  bool cancelled = false;
  try {
    // The overwrite check is passed along so that it can be repeated during the save, as the
    // target may have changed since the first answer.
    saved = ctl->save_with_overlays(&own, rects, target, raster_sizes, &left_out,
                                    [&check] { return check.confirm_again(); });
  } catch (const CancelledError&) {
    // Only noted, not returned: the items must go back to the record first. A cancelled save then
    // ends without a message, unlike a failed one.
    cancelled = true;
  } catch (const std::exception& e) {
    failure = ui_text::user_error_text(e, [this](const QString& key) { return app->t(key); });
  }
  // Burned items have left the scene; the rest go back to the record.
  record.scene_items = top_level_items(&own);
  for (QGraphicsItem* item : std::as_const(record.scene_items)) own.removeItem(item);

  if (cancelled) return false;
  if (!failure.isEmpty()) {
    platform::prompter().critical(
        app->window_widget(), app->t(QStringLiteral("Error")),
        app->t(QStringLiteral("Unable to save file:")) + QLatin1Char('\n') + failure);
    return false;
  }
  ctl->saved_to(saved);
  // The reopened document has fresh pages; they are drawn on restore.
  platform::guarded("SESSION", [&] { ctl->load_page_pixmaps(0); });
  release_rasters(record);
  platform::guarded("SESSION", [&] { app->remember_recent_file(saved); });
  // The file has the document's pages now; its case (the tab's) follows the
  // save as it would a save of the shown document.
  std::optional<OverlayPageMap> pages;
  // Left without a value when the record has no page history, so the receiver can tell that apart
  // from a set of changes.
  if (record.page_undo_stack) pages = record.page_undo_stack->take_file_page_changes();
  emit app->document_events().parked_document_saved(record, former, saved, pages);
  // The file is written and its case already informed, yet the result is false and the changed
  // mark is not cleared: the caller must not drop the document while some items exist only in
  // memory.
  if (left_out > 0) {
    QString text = count_text([this](const QString& key) { return app->t(key); },
                              QStringLiteral("Items not saved"), left_out);
    text.replace(QStringLiteral("{count}"), QString::number(left_out));
    platform::prompter().warning(app->window_widget(), app->t(QStringLiteral("Notice")), text);
    return false;
  }
  ctl->set_changed(false);
  return true;
}

// Works like confirm_save_if_needed(), but saves through save_parked_session(). A save that left
// items out therefore also stops the caller.
bool DocumentSessionController::confirm_save_parked(ParkedDocumentSession& record) {
  if (!app || !record.has_changes()) return true;
  // A parked document is not the one on screen: the question names it.
  const QString name = QFileInfo(record.current_file()).fileName();
  return settle_by_question(app,
                            app->t(QStringLiteral("Document has unsaved changes"))
                                .replace(QStringLiteral("{name}"), ui_text::isolate_name(name)),
                            name, [&] { return save_parked_session(record); });
}
