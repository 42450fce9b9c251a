#include "controllers/window/document_opener.h"

#include "controllers/pdf_controller.h"
#include "controllers/window/document_window.h"

DocumentWindow* DocumentOpener::open_document(DocumentWindow* app,
                                              const WindowManager::WindowFactory& factory,
                                              const QString& file_path) {
  if (!app) return nullptr;
  // A file already open here or in another window (or parked in a tab) is
  // brought forward: a second copy would silently lose the first one's save.
  if (DocumentWindow* holder = WindowManager::bring_document_forward(window_manager, app, file_path))
    return holder;
  // The load handler checks the path and reports its own errors.
  if (window_manager && app->live_pdf_controller() && app->live_pdf_controller()->has_document())
    return window_manager->open_document_in_new_window(factory, file_path, app);
  return app->load_pdf_here(file_path);
}
