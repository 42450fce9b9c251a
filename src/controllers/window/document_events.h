#pragma once
// What happens to one window's document, announced once on the window's own
// events object: the parts that show the document (the case side and its
// tabs, the rails, the status part, the title) subscribe to it instead of
// being told one by one through the window. Subscribers run in the order they
// connected, on the window's thread.
#include <QObject>
#include <QString>
#include <optional>

#include "controllers/pdf/overlay_page_map.h"

class ParkedDocumentSession;

class DocumentEvents : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  // A document was opened from path; sent once the load's event-loop turn is over,
  // so a question the case side asks about it comes after the first pages show.
  void document_opened(const QString& path);
  // After document_opened, once the parts it reached had their turn: the window's
  // case tab takes the document (under the case the opening left active).
  void document_settled(const QString& path);
  // A document built from files (images, Word files) is shown under label; source_path
  // is the file it came from, empty when it came from several.
  void new_document_shown(const QString& label, const QString& source_path);
  // The name the window shows for its document (empty: the live document's own);
  // saved is set when a save gave it.
  void document_name_shown(const QString& path, bool saved);
  // What the window shows of its document changed (another page, another document):
  // the parts that describe it read it again.
  void document_view_changed();
  void document_saved(const QString& path, const std::optional<OverlayPageMap>& pages);
  // A parked document (a background tab's) is shown again in place of the live one.
  void document_restored(const QString& path);
  // The window shows no document any more: it was closed, or put away with its tab.
  void document_closed();
  // A parked document was saved from former_path to saved_path without being shown;
  // pages: how its pages moved since its file was last written.
  void parked_document_saved(const ParkedDocumentSession& record, const QString& former_path,
                             const QString& saved_path, const std::optional<OverlayPageMap>& pages);
  // A file was opened, saved or renamed under path: it heads the recent files.
  void file_used(const QString& path);
  // Pages of the shown document were deleted, moved or inserted (not saved yet).
  void pages_changed();
  // The page column was laid out anew (a load, a page change, a tab shown again): what
  // sits on the pages, as the case's tag badges, is drawn again.
  void pages_laid_out();
  // The page in view (1-based) became the current one.
  void shown_page_changed(int page_number);
  // The page in view and the zoom, as the status bar shows them.
  void page_status_changed(const QString& text);
  void zoom_status_changed(const QString& text);
};
