#pragma once
// Burning the page annotations of a scene into a PDF, and the atomic save.
//
// An overlay belongs to the page whose band (the vertical extent of its page
// rectangle) holds its top edge (texts and signatures) or its centre (white
// covers), see annotations::burn_page_of; scene offsets from the page origin become points by the page size
// over the page rectangle size. On each page the covers, texts (as images,
// drawn black) and signatures go in the order the screen stacks them, a text
// written on a cover just above it; a cover hides what was burned before it.
#include <QGraphicsObject>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "pdf/source.h"

namespace pdf {
class Document;
}  // namespace pdf
class QGraphicsScene;
class VeskTextItem;

struct OverlayBurnResult {
  // Signature export records by page index (pixmap, opacity, scene_pos, scene_rect, page_rect).
  QMap<int, QList<QVariantMap>> signatures;
  // Every item that went into the file; a successful save takes them out of the scene.
  QList<QPointer<QGraphicsObject>> burned;
  // Items that should have gone into the file but did not (off every page,
  // or a signature that could not be drawn); they stay in the scene.
  int left_out = 0;
};

// The first page whose band holds y.
std::optional<int> find_page_at_position(const QList<QRectF>& page_rects, double y);

// The image a text item is burned as: its document with every character black,
// int(width) x int(height) of its own bounding rectangle (each at least 1).
QImage render_text_for_burn(const VeskTextItem* item);
// The signature image with every alpha value a made int(a * opacity) when opacity < 1.
QImage signature_image_for_burn(const QImage& image, double opacity);

// Signature export records of the scene by page (pages by band).
QMap<int, QList<QVariantMap>> collect_signature_records(const QGraphicsScene* scene,
                                                        const QList<QRectF>& page_rects);

// Burns every cover, text and signature of the scene into doc. page_rects[i]
// is the scene rectangle of page i; raster_sizes[i] its raster size (used for
// a page rectangle of zero size).
OverlayBurnResult apply_overlays_to_document(pdf::Document& doc, const QGraphicsScene* scene,
                                             const QList<QRectF>& page_rects,
                                             const QList<QSize>& raster_sizes = {});

// The target a save writes: the path with ".pdf" appended unless it ends in
// ".pdf" (any letter case).
QString pdf_save_target(const QString& path);

// Writes a full copy of live with the scene's overlays burned in (garbage
// collection 4, deflate) to a hidden temporary file beside the target, created
// exclusively, fsyncs it and renames it over the target in one step; leftovers
// of earlier saves that were killed are removed first. live stays open and
// untouched. On failure the temporary file is removed and the error propagates
// (the target keeps its former content).
// written, when given, receives the bytes written as the saved file's Source
// (held in memory up to memory_limit, as an open holds them).
// before_rename, when given, runs once the file is written, right before the
// rename: false stops the save there (CancelledError; the target is left as
// it is then).
OverlayBurnResult write_pdf_with_overlays(const pdf::Document& live, const QGraphicsScene* scene,
                                          const QList<QRectF>& page_rects, const QString& target,
                                          const QList<QSize>& raster_sizes = {},
                                          std::shared_ptr<const pdf::Source>* written = nullptr,
                                          const std::function<bool()>& before_rename = {},
                                          qint64 memory_limit = pdf::Source::MEMORY_LIMIT);

// Tests: called with the target right before a save's final rename (and before
// its before_rename), where another program's write can meet a save in flight.
// Empty removes it.
void set_before_save_rename_hook(std::function<void(const QString&)> hook);

// The whole save of an open document: writes pdf_save_target(path) as above,
// then opens the bytes written (never the file again, which another program
// may have changed meanwhile). Only when every step succeeded does live become
// the reopened document and do the burned items leave the scene (they are now
// part of the pages; a later save must not burn them twice). On any failure
// live and the scene are as they were, no temporary file is left, and the
// error propagates. The target keeps its former content when the failure comes
// before the rename (burning, writing, flushing, renaming); a failure to open
// the saved file comes after it, so the target then already holds the new
// content. Returns the path written; left_out, when given, receives the number
// of items that could not go into the file.
QString save_document_with_overlays(std::unique_ptr<pdf::Document>& live, QGraphicsScene* scene,
                                    const QList<QRectF>& page_rects, const QString& path,
                                    const QList<QSize>& raster_sizes = {}, int* left_out = nullptr,
                                    const std::function<bool()>& before_rename = {},
                                    qint64 memory_limit = pdf::Source::MEMORY_LIMIT);
