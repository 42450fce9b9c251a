#pragma once
// One page-numbering request of a window: the guard, the dialog, the stamping,
// the refresh of the page view, the stored font size and the confirmation.
#include <QString>
#include <functional>
#include <optional>

#include "views/dialogs/page_number_dialog.h"

class PDFController;
class QWidget;

// What numbering asks of its window.
class PageNumberHost {
 public:
  virtual ~PageNumberHost() = default;
  // The document controller the window shows now (case tabs replace it).
  virtual PDFController* current_pdf_controller() const = 0;
  virtual QWidget* dialog_parent() const = 0;
  virtual QString translate(const QString& key) const = 0;
  virtual int stored_font_size() const = 0;
  // Stores the size in the settings and writes the settings file.
  virtual void store_font_size(int size) = 0;
  // Shows the numbered pages: the pages in view drawn again at once, the
  // others as the background render reaches them, so the window keeps to its
  // raster budget instead of drawing every page anew beside the old rasters.
  virtual void refresh_pages() = 0;
  virtual void show_success(const QString& translated) = 0;
};

class PageNumberController {
 public:
  explicit PageNumberController(PageNumberHost* host);

  PageNumberDialog* create_dialog(QWidget* parent, int font_size) const;
  // Stamps the document of pdf_controller with the dialog's choice; absent when
  // the choice cannot be read. Throws when the stamping fails (the document is
  // then unchanged). progress hears (pages stamped, page count) after each page.
  std::optional<PageNumberResults> apply_page_numbering(PageNumberDialog* dialog,
                                                        PDFController* pdf_controller,
                                                        const std::function<void(int, int)>& progress = {});

  // A numbering that lasts longer than this shows its progress (and the
  // window is painted between pages meanwhile).
  int progress_delay_ms = 400;
  void apply_to_all();

  // The position text for a results record ("bottom center", ...).
  static QString position_of(const PageNumberResults& results);

 private:
  PageNumberHost* host_;
};
