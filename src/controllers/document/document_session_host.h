#pragma once
// The live document state of one window that the document session controller
// parks into a tab and restores from one: the PDF controller, the page column,
// the scene, the placed signature, the page history and the appendices. The
// window's document pane, which holds that state, implements it; what a park or
// a restore means to the rest of the window goes out on its DocumentEvents.
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "controllers/appendix_controller.h"

class AppSettings;
class DocumentEvents;
class PDFController;
struct PageColumnState;
class PageUndoStack;
class PageViewController;
class QGraphicsObject;
class QGraphicsScene;
class QWidget;
class SignatureSessionController;

class DocumentSessionHost {
 public:
  virtual ~DocumentSessionHost() = default;

  virtual QWidget* window_widget() = 0;
  virtual QString t(const QString& key) const = 0;
  virtual AppSettings& document_settings() = 0;
  virtual DocumentEvents& document_events() = 0;

  // ---- the live document's state ----
  virtual PDFController* live_pdf_controller() const = 0;
  virtual void set_live_pdf_controller(PDFController* controller) = 0;
  virtual PageColumnState& page_column() = 0;
  virtual QPointer<QGraphicsObject>& live_signature_item() = 0;
  virtual QPixmap& live_signature_pixmap() = 0;
  virtual std::unique_ptr<PageUndoStack>& live_page_history() = 0;
  virtual QList<AppendixItem>& live_appendix_items() = 0;
  virtual AppendixSettings& live_appendix_settings() = 0;
  virtual QString& live_appendix_bound_document() = 0;
  virtual QGraphicsScene* document_scene() const = 0;
  virtual PageViewController* page_view() const = 0;
  virtual SignatureSessionController* signature_sessions() const = 0;

  // ---- what the window does around a park or a restore ----
  virtual void cancel_progressive_load() = 0;
  virtual void start_progressive_load() = 0;
  virtual void clear_find_highlights() = 0;
  // The case's tag badges belong to the case shown, not to the document: they
  // are taken off before a park and drawn again, for the case then shown,
  // after a restore.
  virtual void remove_tag_badges() {}
  virtual void redraw_tag_badges() {}
  virtual void clear_page_thumbnails() = 0;
  virtual void refresh_thumbnails() = 0;
  // The page view (and the pages rail when shown) in place of the home page.
  virtual void show_document_view() = 0;
  virtual void fit_and_show_page_top(int page_index) = 0;
  virtual bool save_live_document() = 0;
  virtual void remember_recent_file(const QString& path) = 0;
};
