#pragma once
// The process-wide current implementation of a seam. Code that cannot be handed
// its collaborators calls Seam<I>::get(); the program installs the real ones at
// start-up and tests install doubles with ScopedSeam. Without an installation
// get() answers with the seam's own default (defined next to the interface).
#include <atomic>

namespace platform {

template <class I>
class Seam {
 public:
  static I& get() {
    I* p = slot().load(std::memory_order_acquire);
    return p ? *p : fallback();
  }
  // Installs impl (not owned; nullptr restores the default) and returns the previous one.
  static I* install(I* impl) { return slot().exchange(impl, std::memory_order_acq_rel); }

 private:
  static std::atomic<I*>& slot() {
    static std::atomic<I*> s{nullptr};
    return s;
  }
  static I& fallback();
};

// Installs a double for the lifetime of a test scope.
template <class I>
class ScopedSeam {
 public:
  explicit ScopedSeam(I& impl) : previous_(Seam<I>::install(&impl)) {}
  ~ScopedSeam() { Seam<I>::install(previous_); }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

 private:
  I* previous_;
};

}  // namespace platform
