#pragma once
// Appendix bundles: after the document's last page a contents page (continued
// on further pages when its entries need them), then per appendix a cover page
// and its files (PDF pages and images fitted to the document's page size), and
// a page number at the foot of every page.
//
// The bundle is built on a copy of the window's document; only a complete
// build replaces the open document, so a file that cannot be placed changes
// nothing. With a file behind the document the result is written to an
// owner-only temporary file that the reopened document reads from and removes
// when it is closed or replaced; the document keeps its own file as its
// identity and save target.
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>

#include "models/appendix/appendix_items.h"
#include "pdf/document.h"

class PDFController;

// A build stopped by its caller; the document is as it was.
class AppendixBuildCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "appendix build cancelled"; }
};

class AppendixController {
 public:
  // Layout of the generated pages, in points from the top-left corner.
  static constexpr double CONTENTS_TITLE_SIZE = 14;
  static constexpr double CONTENTS_ENTRY_SIZE = 12;
  static constexpr double CONTENTS_ENTRY_TOP = appendix_layout::CONTENTS_ENTRY_TOP;
  static constexpr double CONTENTS_ENTRY_STEP = appendix_layout::CONTENTS_ENTRY_STEP;
  static constexpr double CONTENTS_ENTRY_HEIGHT = appendix_layout::CONTENTS_ENTRY_HEIGHT;
  static constexpr double COVER_TITLE_SIZE = 36;
  static constexpr double COVER_NAME_SIZE = 36;
  static constexpr double COVER_LONG_NAME_SIZE = 28;
  static constexpr int COVER_LONG_NAME_CHARS = 48;
  static constexpr double PAGE_NUMBER_SIZE = 10;
  // The page number sits in (w/2 - 50, h - 40, w/2 + 50, h - 10); contents
  // entries stay above it.
  static constexpr double PAGE_NUMBER_BAND = appendix_layout::PAGE_NUMBER_BAND;

  explicit AppendixController(PDFController* pdf_controller);

  PDFController* pdf_controller = nullptr;
  QList<AppendixItem> appendix_items;
  QList<AppendixInfo> appendix_info;
  int original_page_count = 0;

  // Builds the bundle and returns the number of appendices placed (0 for no
  // items: nothing changes). base, when given, is the document to build on
  // (the window's copy with its placed items burned in); otherwise a copy of
  // the open document. Throws RuntimeError "Failed to merge appendix file
  // '<name>': <reason>" for a file that cannot be placed, and whatever the
  // engine throws; the open document is then as it was.
  int create_appendix_document(const QList<AppendixItem>& items, const AppendixSettings& settings,
                               std::optional<pdf::Document> base = std::nullopt);

  // How a build in the background reports and is stopped: progress hears
  // (steps done, steps) on the build's thread after each file and every few
  // numbered pages; cancel, once set, stops it at the next step.
  struct BuildControl {
    std::function<void(int, int)> progress;
    std::atomic<bool>* cancel = nullptr;
  };
  // create_appendix_document built on a thread of its own from a copy of
  // base, so a long bundle never holds the calling thread: wait(done) runs
  // the caller's event loop until done() holds. A build cancelled meanwhile
  // (also one that finished before the caller saw it) throws
  // AppendixBuildCancelled and changes nothing.
  int create_appendix_document_in_background(const QList<AppendixItem>& items,
                                             const AppendixSettings& settings, pdf::Document base,
                                             const BuildControl& control,
                                             const std::function<void(const std::function<bool()>&)>& wait);
  const QList<AppendixInfo>& get_appendix_info() const { return appendix_info; }
  void clear();

  // ---- texts and layout, shared with the dialog ----
  static QString default_contents_title();
  static QString cover_title(int n);
  static QString contents_entry(int n, const QString& name, int title_page, int content_start,
                                int content_end);
  // 36 points, or 28 when the name has more than 48 characters.
  static double cover_name_font_size(const QString& name);
  // Entries one contents page of that height holds (at least 1).
  static int contents_entries_per_page(double page_height);
  // Contents pages for that many appendices (at least 1).
  static int contents_page_count(int appendices, double page_height);
  // The box of entry k (0-based) of a contents page.
  static QRectF contents_entry_box(int k, double page_width);
  // Font files tried for right-to-left text on this system, in order.
  static QStringList rtl_font_candidates();

  // Test hook: the folder the result file is written to (the system's temporary folder when empty).
  static void set_result_folder_for_tests(const QString& folder);

 private:
  // Absent: not looked up yet; empty: none found.
  std::optional<QString> _rtl_font_path;

  struct Source;
  struct Built;
  // The whole build on doc, on the calling thread; touches no controller.
  Built build_bundle(pdf::Document& doc, const QList<AppendixItem>& items, const AppendixSettings& settings,
                     const BuildControl& control);
  // Writes the result file (empty when it cannot be written: the result then stays in memory).
  static QString write_result_file(const pdf::Document& doc);
  void _calculate_page_numbers(QList<AppendixItem>& items, const QList<QList<int>>& counts,
                               int contents_pages);
  void _create_contents_page_with_numbers(pdf::Document& doc, const QList<AppendixItem>& items,
                                          const QString& title, int contents_pages);
  int _create_separator_page(pdf::Document& doc, int n, const QString& name);
  int _merge_file_to_document(pdf::Document& doc, Source& source);
  void _add_page_numbers_to_all(pdf::Document& doc, const std::function<void(int)>& step = {});
  // The reopened result, or absent when it could not be written (the copy then stays in memory).
  std::optional<pdf::Document> _update_original_path(pdf::Document& doc);
  void _insert_rtl_text(pdf::Document& doc, int page, const QRectF& box, const QString& text,
                        double font_size, bool right_aligned, double line_height);
  QString _get_rtl_font_path();
};
