#pragma once
// A page's drawing recorded once on the document's thread and drawn at any
// scale on any thread: slow pages render off the window's thread while the
// document stays where it was opened. A render can be stopped from another
// thread (RenderCancel), e.g. when the zoom it was drawn for has changed.
#include <QImage>
#include <QRectF>
#include <atomic>
#include <memory>
#include <mutex>

#include "pdf/document.h"

typedef struct fz_display_list fz_display_list;

namespace pdf {

// Stops a render in flight; shared between the thread that asks for the
// render and the one that draws it.
class RenderCancel {
 public:
  RenderCancel() = default;
  RenderCancel(const RenderCancel&) = delete;
  RenderCancel& operator=(const RenderCancel&) = delete;
  // Any thread: the render stops at MuPDF's next check and gives no image.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

 private:
  friend class PageDrawing;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  int* abort_ = nullptr;  // the running render's cookie flag
};

class PageDrawing {
 public:
  PageDrawing() = default;
  ~PageDrawing();
  PageDrawing(const PageDrawing& other);
  PageDrawing& operator=(const PageDrawing& other);

  // Records page of doc (on the document's thread), under the same limits as
  // Document::render; throws as it does.
  static PageDrawing record(const Document& doc, int page, TimeLimit limit = std::nullopt,
                            MemoryLimit memory_limit = std::nullopt);

  bool is_null() const { return list_ == nullptr; }
  QRectF bounds() const { return bounds_; }

  // Draws as Document::render does, on any thread. A null image when cancel
  // was cancelled before or during the render; TimeoutError and
  // MemoryLimitError as Document::render.
  QImage render(double scale, RenderCancel* cancel = nullptr, TimeLimit limit = std::nullopt,
                MemoryLimit memory_limit = std::nullopt, QImage::Format format = QImage::Format_RGB32) const;

 private:
  fz_display_list* list_ = nullptr;
  QRectF bounds_;
};

}  // namespace pdf
