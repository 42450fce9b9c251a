#pragma once
// Real main windows on a temporary settings file, with a scripted prompter,
// and helpers to put texts, covers and signatures on their documents.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <memory>
#include <vector>

#include "controllers/case_folder_sync_runner.h"
#include "core/app/tolvan_docs_app.h"
#include "pdf/document.h"
#include "platform/paths.h"
#include "support/event_loop.h"
#include "support/owned_windows.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

namespace wintest {

using testsupport::drain;

inline int count_type(const QGraphicsScene* scene, int type) {
  int n = 0;
  if (scene)
    for (QGraphicsItem* item : scene->items()) n += item->type() == type;
  return n;
}

inline QByteArray file_bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Images on page 0 (burned texts and signatures) and white filled paths (covers).
inline int images_on_first_page(const QString& path) {
  return int(pdf::Document::open_file(path).page_images(0).size());
}
inline int white_fills_on_first_page(const QString& path) {
  int n = 0;
  for (const pdf::FilledPath& p : pdf::Document::open_file(path).filled_paths(0))
    n += p.has_color && p.r > 0.99 && p.g > 0.99 && p.b > 0.99;
  return n;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
  }
  void TearDown() override {
    wait_for_case_folder_texts();  // a sync's texts are read after it, on a pool thread
    windows.close_all();
  }
  QString make_pdf(const QString& name, int pages = 2) {
    const QString path = tmp.file(name);
    testpdf::PdfBuilder().numbered_pages(pages).write(path);
    return path;
  }
  TolvanDocsApp* new_window() { return windows.make(); }
  // A window made elsewhere (by the window manager) is deleted with the test.
  void adopt(TolvanDocsApp* w) { windows.adopt(w); }

  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  testsupport::TempFolder tmp;
  testsupport::OwnedWindows windows;
};

}  // namespace wintest
