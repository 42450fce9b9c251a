#include "controllers/pdf/overlay_burn_in.h"

#include <QFileInfo>
#include <QGraphicsScene>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/settings/startup_args.h"
#include "pdf/document.h"
#include "platform/atomic_file.h"
#include "platform/disk_full.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

std::optional<int> find_page_at_position(const QList<QRectF>& page_rects, double y) {
  return annotations::page_band_at(page_rects, y);
}

QImage render_text_for_burn(const VeskTextItem* item) {
  const QRectF bounds = item->boundingRect();
  const int w = std::max(1, int(bounds.width()));
  const int h = std::max(1, int(bounds.height()));
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QTextDocument* source = item->document();
  std::unique_ptr<QTextDocument> copy(source->clone());
  // clone() leaves out the layout settings: width, alignment, margin, font.
  copy->setDefaultFont(source->defaultFont());
  copy->setDocumentMargin(source->documentMargin());
  copy->setDefaultTextOption(source->defaultTextOption());
  copy->setTextWidth(source->textWidth());
  QTextCursor cursor(copy.get());
  cursor.select(QTextCursor::Document);
  QTextCharFormat black;
  black.setForeground(QColor(0, 0, 0));
  cursor.mergeCharFormat(black);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  copy->drawContents(&painter, QRectF(0, 0, bounds.width(), bounds.height()));
  painter.end();
  return image;
}

QImage signature_image_for_burn(const QImage& source, double opacity) {
  QImage image = source.convertToFormat(QImage::Format_RGBA8888);
  if (opacity < 1.0) {
    for (int y = 0; y < image.height(); ++y) {
      uchar* line = image.scanLine(y);
      for (int x = 0; x < image.width(); ++x) line[x * 4 + 3] = uchar(int(line[x * 4 + 3] * opacity));
    }
  }
  return image;
}

namespace {
QVariantList rect_list(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
QRectF rect_of(const QVariant& v) {
  const QVariantList l = v.toList();
  return l.size() == 4 ? QRectF(l[0].toDouble(), l[1].toDouble(), l[2].toDouble(), l[3].toDouble())
                       : QRectF();
}

// The pixels of an image drawn at target (page space) that covers above it hide
// become transparent: what a cover hides of an item is not in the file at all.
void clear_hidden_part(QImage& image, const QRectF& target, const std::vector<QRectF>& covers) {
  if (covers.empty() || image.isNull() || target.width() <= 0 || target.height() <= 0) return;
  const double kx = image.width() / target.width();
  const double ky = image.height() / target.height();
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRectF& cover : covers) {
    const QRectF hidden = cover.normalized().intersected(target);
    if (hidden.isEmpty()) continue;
    painter.fillRect(QRectF((hidden.x() - target.x()) * kx, (hidden.y() - target.y()) * ky,
                            hidden.width() * kx, hidden.height() * ky),
                     Qt::transparent);
  }
}

// Scene rectangle -> page space of a page W x H points shown at R.
QRectF map_rect(const QRectF& scene_rect, const QRectF& R, double W, double H) {
  const double sx = W / R.width();
  const double sy = H / R.height();
  return QRectF((scene_rect.x() - R.x()) * sx, (scene_rect.y() - R.y()) * sy, scene_rect.width() * sx,
                scene_rect.height() * sy);
}
}  // namespace

QMap<int, QList<QVariantMap>> collect_signature_records(const QGraphicsScene* scene,
                                                        const QList<QRectF>& page_rects) {
  QMap<int, QList<QVariantMap>> out;
  if (!scene) return out;
  for (QGraphicsItem* item : scene->items(Qt::AscendingOrder)) {
    if (item->type() != VeskSignatureItem::Type) continue;
    auto* sig = static_cast<VeskSignatureItem*>(item);
    const auto page = annotations::burn_page_of(page_rects, sig);
    if (!page) continue;
    QVariantMap record;
    record["pixmap"] = sig->pixmap();
    record["opacity"] = sig->own_opacity();
    record["scene_pos"] = QVariantList{sig->scenePos().x(), sig->scenePos().y()};
    record["scene_rect"] = rect_list(sig->sceneBoundingRect());
    record["page_rect"] = rect_list(page_rects[*page]);
    out[*page].append(record);
  }
  return out;
}

OverlayBurnResult apply_overlays_to_document(pdf::Document& doc, const QGraphicsScene* scene,
                                             const QList<QRectF>& page_rects,
                                             const QList<QSize>& raster_sizes) {
  OverlayBurnResult result;
  if (!scene) return result;
  result.signatures = collect_signature_records(scene, page_rects);
  const int pages = doc.page_count();
  // Each item's page is found once; per page the items keep the order the
  // screen stacks them in, so a cover laid over a text hides it in the file too.
  std::vector<QList<QGraphicsItem*>> stacked(size_t(std::max(0, pages)));
  for (QGraphicsItem* item : scene->items(Qt::AscendingOrder)) {
    const int type = item->type();
    if (type != VeskTextItem::Type && type != WhiteBoxItem::Type && type != VeskSignatureItem::Type) continue;
    const std::optional<int> page = annotations::burn_page_of(page_rects, item);
    if (!page || *page >= pages) {
      // Off every page: it stays on screen and is not in the file. A blank
      // text is never burned, so it is not missed either.
      if (type != VeskTextItem::Type || !static_cast<VeskTextItem*>(item)->toPlainText().trimmed().isEmpty())
        ++result.left_out;
      continue;
    }
    stacked[size_t(*page)].append(item);
  }
  // A text written on a cover stays on it, wherever the two stand in the stack.
  for (QList<QGraphicsItem*>& items : stacked) {
    for (qsizetype i = 0; i < items.size(); ++i) {
      if (items[i]->type() != WhiteBoxItem::Type) continue;
      const QList<VeskTextItem*> linked = static_cast<WhiteBoxItem*>(items[i])->linked_texts();
      QList<QGraphicsItem*> under;
      for (qsizetype j = 0; j < i; ++j)
        if (items[j]->type() == VeskTextItem::Type && linked.contains(static_cast<VeskTextItem*>(items[j])))
          under.append(items[j]);
      if (under.isEmpty()) continue;
      for (QGraphicsItem* text : std::as_const(under)) items.removeOne(text);
      i -= under.size();
      for (qsizetype k = 0; k < under.size(); ++k) items.insert(i + 1 + k, under[k]);
      i += under.size();
    }
  }

  for (int p = 0; p < pages; ++p) {
    const QList<QGraphicsItem*>& items = stacked[size_t(p)];
    const QSizeF size = doc.page_size(p);
    const double W = std::max(1.0, size.width());
    const double H = std::max(1.0, size.height());
    const bool placed = p < page_rects.size() && page_rects[p].width() > 0 && page_rects[p].height() > 0;
    const QRectF R = placed ? page_rects[p] : QRectF();
    if (placed) {
      std::vector<QRectF> hidden;
      for (QGraphicsItem* item : items)
        if (item->type() == WhiteBoxItem::Type)
          hidden.push_back(map_rect(item->sceneBoundingRect(), R, W, H));
      // A cover hides what is printed there: the text and image pixels under
      // it leave the page, so no extraction, search or copy finds them.
      doc.remove_content_under(p, hidden);
    }
    // The covers stacked above each item: what they hide of it never goes into the file.
    const auto covers_above = [&](qsizetype index) {
      std::vector<QRectF> above;
      if (!placed) return above;
      for (qsizetype j = index + 1; j < items.size(); ++j)
        if (items[j]->type() == WhiteBoxItem::Type)
          above.push_back(map_rect(items[j]->sceneBoundingRect(), R, W, H));
      return above;
    };
    const QList<QVariantMap> records = result.signatures.value(p);
    qsizetype signature_index = 0;
    for (qsizetype index = 0; index < items.size(); ++index) {
      QGraphicsItem* item = items[index];
      const int type = item->type();
      if (type == WhiteBoxItem::Type) {
        auto* cover = static_cast<WhiteBoxItem*>(item);
        if (!placed) {
          ++result.left_out;
          continue;
        }
        doc.draw_white_rect(p, map_rect(cover->sceneBoundingRect(), R, W, H));
        result.burned.append(cover);
      } else if (type == VeskTextItem::Type) {
        auto* text = static_cast<VeskTextItem*>(item);
        if (text->toPlainText().trimmed().isEmpty()) continue;
        if (!placed) {
          ++result.left_out;
          continue;
        }
        const QRectF sr = text->sceneBoundingRect();
        QImage image = render_text_for_burn(text);
        const double sx = W / R.width();
        const double sy = H / R.height();
        const QRectF target((sr.x() - R.x()) * sx, (sr.y() - R.y()) * sy, image.width() * sx,
                            image.height() * sy);
        clear_hidden_part(image, target, covers_above(index));
        doc.insert_image(p, target, image, pdf::ImageFit::KeepAspect);
        result.burned.append(text);
      } else {
        // The records of the page come in the same order as its signatures here.
        const qsizetype i = signature_index++;
        if (i >= records.size()) continue;
        const QVariantMap& record = records[i];
        const QRectF page_rect = rect_of(record["page_rect"]);
        const QRectF scene_rect = rect_of(record["scene_rect"]);
        double sx = page_rect.width() > 0 ? W / page_rect.width() : 0;
        double sy = page_rect.height() > 0 ? H / page_rect.height() : 0;
        const QSize raster = p < raster_sizes.size() ? raster_sizes[p] : QSize();
        if (sx == 0) sx = raster.width() > 0 ? W / raster.width() : 1;
        if (sy == 0) sy = raster.height() > 0 ? H / raster.height() : 1;
        const QVariantList pos = record["scene_pos"].toList();
        const QPointF scene_pos =
            pos.size() == 2 ? QPointF(pos[0].toDouble(), pos[1].toDouble()) : scene_rect.topLeft();
        const double w = scene_rect.width() * sx;
        const double h = scene_rect.height() * sy;
        double x = (scene_pos.x() - page_rect.x()) * sx;
        double y = (scene_pos.y() - page_rect.y()) * sy;
        x = std::max(0.0, std::min(x, W - w));
        y = std::max(0.0, std::min(y, H - h));
        const QPixmap pixmap = record["pixmap"].value<QPixmap>();
        if (pixmap.isNull()) {
          ++result.left_out;
          continue;
        }
        try {
          QImage image = signature_image_for_burn(pixmap.toImage(), record["opacity"].toDouble());
          clear_hidden_part(image, QRectF(x, y, w, h), covers_above(index));
          doc.insert_image(p, QRectF(x, y, w, h), image, pdf::ImageFit::Stretch);
          // Only a signature that is now part of the page leaves the scene; one
          // left out stays in view, so it is not lost without a trace.
          result.burned.append(static_cast<VeskSignatureItem*>(item));
        } catch (const std::exception& e) {
          ++result.left_out;
          platform::log("SAVE", QStringLiteral("signature left out of page %1: %2")
                                    .arg(p + 1)
                                    .arg(QString::fromUtf8(e.what())));
        }
      }
    }
  }
  return result;
}

namespace {

std::function<void(const QString&)>& before_save_rename_hook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

}  // namespace

namespace {

// A full file system, said with where and how much: the save needs at least
// what it had written when the space ran out (about the size of the document
// it was read from).
[[noreturn]] void throw_no_space(platform::AtomicFileWriter& writer, qint64 written, qint64 source_size) {
  writer.fail_disk_full(std::max(written, source_size));
}

}  // namespace

void set_before_save_rename_hook(std::function<void(const QString&)> hook) {
  before_save_rename_hook() = std::move(hook);
}

QString pdf_save_target(const QString& path) {
  return path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".pdf");
}

OverlayBurnResult write_pdf_with_overlays(const pdf::Document& live, const QGraphicsScene* scene,
                                          const QList<QRectF>& page_rects, const QString& target,
                                          const QList<QSize>& raster_sizes,
                                          std::shared_ptr<const pdf::Source>* written,
                                          const std::function<bool()>& before_rename, qint64 memory_limit) {
  // The copy carries the whole document (bookmarks, named destinations, page
  // labels, information, forms), not just its pages.
  pdf::Document copy = live.duplicate();
  OverlayBurnResult result = apply_overlays_to_document(copy, scene, page_rects, raster_sizes);
  pdf::SaveOptions options;
  options.garbage = 4;
  options.deflate = true;
  // What an earlier save killed half-way left beside this target.
  platform::remove_stale_temporaries(target);
  // Written under a hidden name of our own (created exclusively, owner-only)
  // and renamed over the target in one step; on any failure it is removed
  // and the target keeps its former content.
  platform::AtomicFileWriter writer(target);
  try {
    copy.save_to_descriptor(writer.fd(), options);
  } catch (const pdf::NoSpaceError& e) {
    throw_no_space(writer, e.written(), live.source() ? live.source()->size() : 0);
  }
  copy.close();
  // The bytes written are the document's from now on, whatever the file
  // holds by the time anything reads it again.
  std::shared_ptr<pdf::Source> source;
  if (written) source = pdf::Source::read_written(writer.fd(), target, memory_limit);
  // Writing a large file takes seconds: another program may have changed the
  // target meanwhile.
  if (before_save_rename_hook()) before_save_rename_hook()(writer.target());
  if (before_rename && !before_rename()) throw CancelledError(QStringLiteral("The save was cancelled"));
  // A file whose own name does not decode was opened under a second,
  // readable name: that file is saved too, not left with its former content.
  const QList<QByteArray> other_names = undecodable_names_of(writer.target());
  writer.commit();
  give_names_to(writer.target(), other_names);
  if (source) {
    // The rename changed the file's status time; another program may already
    // have replaced it (then it stays "changed").
    source->settle(pdf::FileStat::of(writer.target()));
    *written = std::move(source);
  }
  return result;
}

QString save_document_with_overlays(std::unique_ptr<pdf::Document>& live, QGraphicsScene* scene,
                                    const QList<QRectF>& page_rects, const QString& path,
                                    const QList<QSize>& raster_sizes, int* left_out,
                                    const std::function<bool()>& before_rename, qint64 memory_limit) {
  if (!live || !live->is_open()) throw ValueError(QStringLiteral("No open document"));
  const QString target = pdf_save_target(path);
  std::shared_ptr<const pdf::Source> written;
  OverlayBurnResult result = write_pdf_with_overlays(*live, scene, page_rects, target, raster_sizes, &written,
                                                     before_rename, memory_limit);
  auto reopened = std::make_unique<pdf::Document>(pdf::Document::open_source(written));
  live = std::move(reopened);
  for (const QPointer<QGraphicsObject>& item : result.burned) {
    if (!item) continue;
    if (item->scene()) item->scene()->removeItem(item);
    item->deleteLater();
  }
  if (left_out) *left_out = result.left_out;
  return target;
}
