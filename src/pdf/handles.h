#pragma once
// Move-only owners of MuPDF objects. They drop with the calling thread's
// context; every MuPDF drop function accepts null. Never keep one alive inside
// an fz_try block: a longjmp must not skip a destructor.
#include <utility>

#include "pdf/context.h"

namespace pdf {

template <class T, void (*Drop)(fz_context*, T*)>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T* p) noexcept : p_(p) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.p_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  T* get() const noexcept { return p_; }
  T* release() noexcept { return std::exchange(p_, nullptr); }
  void reset(T* p = nullptr) noexcept {
    T* old = std::exchange(p_, p);
    if (old) Drop(context(), old);
  }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

using DocumentHandle = Handle<fz_document, fz_drop_document>;
using PageHandle = Handle<fz_page, fz_drop_page>;
using PixmapHandle = Handle<fz_pixmap, fz_drop_pixmap>;
using BufferHandle = Handle<fz_buffer, fz_drop_buffer>;
using StextPageHandle = Handle<fz_stext_page, fz_drop_stext_page>;
using ObjHandle = Handle<pdf_obj, pdf_drop_obj>;

}  // namespace pdf
