// The window's page numbering: the toolbar button and Ctrl+N reach the
// numbering controller, which is built on first use.
#include <QDebug>

#include "controllers/numbering/page_number_controller.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "platform/guarded.h"
#include "platform/log.h"

namespace {

// Answers the numbering controller from the window's members; owns the controller.
class WindowNumberingHost : public QObject, public PageNumberHost {
 public:
  explicit WindowNumberingHost(TolvanDocsApp& window) : QObject(&window), w_(window), controller_(this) {}

  PDFController* current_pdf_controller() const override { return w_.pdf_controller; }
  QWidget* dialog_parent() const override { return &w_; }
  QString translate(const QString& key) const override { return w_.t(key); }
  int stored_font_size() const override { return w_.settings.page_number_font_size; }
  void store_font_size(int size) override {
    w_.settings.page_number_font_size = size;
    w_.settings.touch(QStringLiteral("page_number_font_size"));
    try {
      w_.settings.save();
    } catch (const std::exception& e) {
      platform::log("NUMBERING", "settings not saved: " + QString::fromUtf8(e.what()));
    }
  }
  void refresh_pages() override {
    PDFController* ctl = w_.pdf_controller;
    if (!ctl) return;
    if (w_.page_view_controller && !w_.page_items.isEmpty()) {
      // The same pages with a number on each: every old raster goes, and the
      // items take the new ones in place (the pages in view at once), so the
      // zoom, the page in view and what is placed on the pages stay.
      ctl->load_page_pixmaps(0);
      w_.page_view_controller->refresh_page_rasters();
      return;
    }
    ctl->reload_all_pages();
    w_.update_thumbnails();
  }
  void show_success(const QString& translated) override { w_._show_success_message(translated); }

  PageNumberController* controller() { return &controller_; }

 private:
  TolvanDocsApp& w_;
  PageNumberController controller_;
};

}  // namespace

void TolvanDocsApp::_apply_page_numbers() {
  platform::guarded("NUMBERING", [this] {
    if (!page_number_controller) page_number_controller = (new WindowNumberingHost(*this))->controller();
    page_number_controller->apply_to_all();
  });
}
