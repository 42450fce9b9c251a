#pragma once
// The live document of one window as a whole: the save question before
// another document takes its place, the reset to an empty viewer, and parking
// (detaching the document with its placed items so a tab can hold it) and
// restoring it without reading the file again.
//
// A parked document gives up its page rasters (they are drawn again from the
// open document on restore) so that many parked tabs do not multiply memory.
// It is saved to its own file with its own items (save_parked_session), never
// through the window's save, which acts on the live document only.
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "controllers/appendix_controller.h"
#include "controllers/document/document_session_host.h"
#include "controllers/pdf/page_view_controller.h"
#include "platform/prompter.h"

class PDFController;
class PageUndoStack;
class QGraphicsItem;
class QGraphicsObject;

class ParkedDocumentSession {
 public:
  ParkedDocumentSession() = default;
  // Disposes whatever the record still holds.
  ~ParkedDocumentSession();
  ParkedDocumentSession(const ParkedDocumentSession&) = delete;
  ParkedDocumentSession& operator=(const ParkedDocumentSession&) = delete;

  QPointer<PDFController> pdf_controller;
  PagePlaces page_items;
  // Top-level items taken out of the window's scene; owned here while parked.
  QList<QGraphicsItem*> scene_items;
  int current_page_number = 0;
  QPointer<QGraphicsObject> current_signature_item;
  QPixmap original_signature_pixmap;
  // The page history and the column's extent travel with the document.
  std::unique_ptr<PageUndoStack> page_undo_stack;
  QRectF scene_rect;
  // The appendices composed for this document and not built yet.
  QList<AppendixItem> appendix_items;
  AppendixSettings appendix_settings;
  QString appendix_bound_document;

  bool has_changes() const;
  // The document's file (its controller holds it).
  QString current_file() const;
  // Ends the parked document: its items and its controller are destroyed.
  void dispose();
};

class DocumentSessionController : public QObject {
  Q_OBJECT
 public:
  explicit DocumentSessionController(DocumentSessionHost* host, QObject* parent = nullptr);

  DocumentSessionHost* app = nullptr;

  bool confirm_save_if_needed();
  bool prepare_open_document();
  void reset_document_session();
  std::shared_ptr<ParkedDocumentSession> park_current_session();
  bool restore_session(const std::shared_ptr<ParkedDocumentSession>& record);

  // The parked documents of this window that are still held somewhere, in the
  // order they were parked.
  QList<std::shared_ptr<ParkedDocumentSession>> parked_sessions() const;
  // Disposes every parked document of this window (their holders keep empty records).
  void dispose_parked_sessions();

  // Writes a parked document to its own file with its own items burned in; a
  // record without a file, or whose file is gone, asks for a target. True
  // when written with every item; false when cancelled or failed (the error is shown).
  bool save_parked_session(ParkedDocumentSession& record);
  // Asks Save / Don't Save / Cancel about a parked document with unsaved
  // changes: true to go on, false on Cancel or a failed save.
  bool confirm_save_parked(ParkedDocumentSession& record);
  // The same questions alone, nothing saved or dropped yet, for an action that asks
  // every holder of its files before it acts: about the live document (`named`: the
  // question names its file, as for a window the user is not working in) or a parked
  // one. None when it has no unsaved changes.
  std::optional<platform::UnsavedChoice> ask_about_live_changes(bool named);
  std::optional<platform::UnsavedChoice> ask_about_parked_changes(const ParkedDocumentSession& record);

 private:
  void release_rasters(ParkedDocumentSession& record);
  std::vector<std::weak_ptr<ParkedDocumentSession>> parked_;
};
