#pragma once
// The main windows a test makes: each the same size, owned by the test and
// deleted with it, after which what their deletion queued is run. Only for
// test programs that link the window.
#include <memory>
#include <vector>

#include "core/app/tolvan_docs_app.h"
#include "support/event_loop.h"

namespace testsupport {

class OwnedWindows : public std::vector<std::unique_ptr<TolvanDocsApp>> {
 public:
  OwnedWindows() = default;
  OwnedWindows(const OwnedWindows&) = delete;
  OwnedWindows& operator=(const OwnedWindows&) = delete;
  ~OwnedWindows() {
    if (!empty()) close_all();
  }

  // A new window of type W (the window or a test's subclass of it), 1000 x 700.
  template <class W = TolvanDocsApp>
  W* make() {
    auto* w = new W;
    emplace_back(w);
    w->resize(1000, 700);
    return w;
  }
  // A window made elsewhere (by the window manager) is deleted with the others.
  void adopt(TolvanDocsApp* w) {
    if (w) emplace_back(w);
  }
  // Deletes every window, then runs what their deletion queued.
  void close_all() {
    clear();
    drain();
  }
};

}  // namespace testsupport
