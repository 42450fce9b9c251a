/*
 * Builds an appendix bundle at the end of a PDF: contents pages, then a cover and the attached
 * files for each appendix, then a number on every page. build_bundle is the shared core: it opens
 * all sources, plans the page numbers, and only then adds pages, since the contents list names
 * pages that do not exist yet. One entry point runs it on the calling thread, the other on a
 * thread of its own from a byte copy. Both swap the result into the PDF controller only after the
 * build has succeeded. The planned numbers hold only while pages are placed in the order and
 * counts of the plan.
 */
#include "controllers/appendix_controller.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "controllers/pdf_controller.h"
#include "pdf/document.h"
#include "platform/errors.h"
#include "platform/format_rules.h"
#include "platform/log.h"
#include "utils/image_pdf.h"
#include "utils/pdf_page_fit.h"

namespace {

// Shared by all controllers and read on the build's thread by write_result_file, so it is to be
// set before a build starts, not during one.
QString g_result_folder;

// Names the file without its folder. Both the opening pass and the placing pass wrap their errors
// with it, so the caller sees one form of message.
QString merge_failure(const QString& path, const QString& reason) {
  return QStringLiteral("Failed to merge appendix file '") + QFileInfo(path).fileName() +
         QStringLiteral("': ") + reason;
}

// TolvanError keeps its text as a QString; other exceptions only offer bytes, which are read as
// UTF-8.
QString reason_of(const std::exception& e) {
  if (const auto* t = dynamic_cast<const TolvanError*>(&e)) return t->message();
  return QString::fromUtf8(e.what());
}

// Decides by the ending alone, in either case: "A.PDF" is a PDF, and a name with a different
// ending takes the image route.
bool is_pdf_path(const QString& path) { return path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive); }

// The size for contents and cover pages. A document without pages, or with a degenerate first
// page, gets A4. The page count of the contents list and its layout both use this size; if they
// differed, entries would be spread over a different number of pages than planned.
QSizeF first_page_size(const pdf::Document& doc) {
  if (doc.page_count() > 0) {
    const QSizeF size = doc.page_size(0);
    if (size.width() > 0 && size.height() > 0) return size;
  }
  return {utils::A4_WIDTH, utils::A4_HEIGHT};
}

}  // namespace

// One attached file, opened (a PDF) or checked (an image) before the build begins.
struct AppendixController::Source {
  // The path as it was attached; error messages use it even when image_path differs.
  QString path;
  // Present for a PDF, absent for an image; _merge_file_to_document picks its route by this.
  std::optional<pdf::Document> pdf;
  QString image_path;  // the embeddable image file
  QSize image_pixels;
  // Stays 1 for an image and is replaced by the real count for a PDF.
  int pages = 1;
};

AppendixController::AppendixController(PDFController* controller) : pdf_controller(controller) {}

void AppendixController::set_result_folder_for_tests(const QString& folder) { g_result_folder = folder; }

// Resets only the controller's records; the open document is not touched.
void AppendixController::clear() {
  appendix_items.clear();
  appendix_info.clear();
  original_page_count = 0;
  _rtl_font_path.reset();
}

// ---------------------------------------------------------------- texts and layout

QString AppendixController::default_contents_title() {
  return QString::fromUtf8("תוכן עניינים - נספחי כתב תביעה");
}

QString AppendixController::cover_title(int n) { return QString::fromUtf8("נספח ") + QString::number(n); }

// Gives three lines: number and name, cover page, content range. Page numbers are 1-based
// positions in the finished document. At 12 points and 1.5 line spacing the three lines take about
// 54 points, so CONTENTS_ENTRY_HEIGHT has to allow for that if a line is added.
QString AppendixController::contents_entry(int n, const QString& name, int title_page, int content_start,
                                           int content_end) {
  const QString gershayim_page = QString::fromUtf8("ע״מ");
  const QString line1 = QString::number(n) + QStringLiteral(". ") + name;
  const QString line2 = QStringLiteral("   ") + QString::fromUtf8("נספח") + QStringLiteral(" \"") +
                        QString::number(n) + QStringLiteral("\" - ") + gershayim_page + QLatin1Char(' ') +
                        QString::number(title_page) + QString::fromUtf8(" (עמוד שער)");
  // One page of content is one number, not a range from a page to itself.
  const QString range = content_end == content_start ? QString::number(content_start)
                                                     : QString::number(content_start) + QLatin1Char('-') +
                                                           QString::number(content_end);
  const QString line3 =
      QStringLiteral("   ") + gershayim_page + QLatin1Char(' ') + range + QString::fromUtf8(" (תוכן)");
  return line1 + QLatin1Char('\n') + line2 + QLatin1Char('\n') + line3;
}

// Counts code points rather than UTF-16 units, so a character stored as a surrogate pair counts
// once. A name of exactly 48 still gets the larger size.
double AppendixController::cover_name_font_size(const QString& name) {
  return platform::code_point_length(name) > COVER_LONG_NAME_CHARS ? COVER_LONG_NAME_SIZE : COVER_NAME_SIZE;
}

int AppendixController::contents_entries_per_page(double page_height) {
  return appendix_layout::contents_entries_per_page(page_height);
}

int AppendixController::contents_page_count(int appendices, double page_height) {
  return appendix_layout::contents_page_count(appendices, page_height);
}

// k restarts at 0 on each contents page; a running entry number would push the box off the page.
QRectF AppendixController::contents_entry_box(int k, double page_width) {
  const double top = CONTENTS_ENTRY_TOP + CONTENTS_ENTRY_STEP * k;
  return QRectF(QPointF(60, top), QPointF(page_width - 60, top + CONTENTS_ENTRY_HEIGHT));
}

// Order matters: _get_rtl_font_path takes the first one that exists.
QStringList AppendixController::rtl_font_candidates() {
#if defined(Q_OS_WIN)
  QString windir = qEnvironmentVariable("WINDIR");
  if (windir.isEmpty()) windir = QStringLiteral("C:\\Windows");
  QStringList out;
  for (const char* name : {"arial.ttf", "tahoma.ttf", "David.ttf", "Miriam.ttf"})
    out << QDir(windir).filePath(QStringLiteral("Fonts/") + QString::fromLatin1(name));
  return out;
#elif defined(Q_OS_MACOS)
  return {QStringLiteral("/System/Library/Fonts/Arial Unicode.ttf"),
          QStringLiteral("/Library/Fonts/Arial Unicode.ttf"),
          QStringLiteral("/System/Library/Fonts/Supplemental/Arial Unicode.ttf")};
#else
  return {QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf"),
          QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"),
          QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
          QStringLiteral("/usr/share/fonts/TTF/DejaVuSans.ttf"),
          QStringLiteral("/usr/share/fonts/noto-cjk/NotoSansHebrew-Regular.ttf")};
#endif
}

// Looks the font up once and keeps the answer until clear() or the next build resets it.
QString AppendixController::_get_rtl_font_path() {
  if (_rtl_font_path) return *_rtl_font_path;
  // Stored before the search, so a search that finds nothing is remembered as well and not
  // repeated for each text.
  _rtl_font_path = QString();
  for (const QString& candidate : rtl_font_candidates()) {
    const QString lower = candidate.toLower();
    if (!lower.endsWith(QStringLiteral(".ttf")) && !lower.endsWith(QStringLiteral(".otf"))) continue;
    if (QFileInfo(candidate).isFile()) {
      _rtl_font_path = candidate;
      break;
    }
  }
  return *_rtl_font_path;
}

// The engine's story layout shapes Arabic and orders the line right to left
// itself: the text goes in as typed. Glyphs the font file lacks come from the
// engine's own Hebrew and Arabic faces.
void AppendixController::_insert_rtl_text(pdf::Document& doc, int page, const QRectF& box,
                                          const QString& text, double font_size, bool right_aligned,
                                          double line_height) {
  if (text.isEmpty()) return;
  pdf::TextBoxStyle style;
  style.font_size = font_size;
  style.align = right_aligned ? pdf::TextAlign::Right : pdf::TextAlign::Center;
  style.color = Qt::black;
  style.line_height = line_height;
  style.direction = pdf::TextDirection::RightToLeft;
  style.font_file = _get_rtl_font_path();
  // NFC joins a letter and its combining mark where a single code point exists, so text typed or
  // named in decomposed form is drawn from one glyph.
  const QString normalized = text.normalized(QString::NormalizationForm_C);
  try {
    doc.insert_textbox(page, box, normalized, style);
  } catch (const pdf::Error& e) {
    platform::log("APPENDIX", "text written in the built-in font: " + QString::fromUtf8(e.what()));
    style.font_file.clear();
    doc.insert_textbox(page, box, normalized, style);
  }
}

// ---------------------------------------------------------------- the build

struct AppendixController::Built {
  // A copy of the items with their page numbers filled in.
  QList<AppendixItem> plan;
  // One record for each appendix that has files, in bundle order.
  QList<AppendixInfo> info;
  int original_page_count = 0;
};

namespace {

// Page numbers are stamped this many at a time between two reports.
constexpr int kNumberingStep = 50;

// Without a cancel flag the build cannot be stopped.
void check_cancel(const AppendixController::BuildControl& control) {
  if (control.cancel && control.cancel->load()) throw AppendixBuildCancelled();
}

}  // namespace

// Works on doc in place, so callers pass a copy they can throw away if this throws. Results come
// back in Built; the callers store the lists only once the whole build has succeeded.
AppendixController::Built AppendixController::build_bundle(pdf::Document& doc,
                                                           const QList<AppendixItem>& items,
                                                           const AppendixSettings& settings,
                                                           const BuildControl& control) {
  Built built;
  built.plan = items;
  QList<AppendixItem>& plan = built.plan;

  const QString received = settings.appendix_contents_title;
  platform::log("APPENDIX", "Received contents title from settings: " + received);
  // A title of nothing but spaces counts as missing.
  QString title = received.trimmed();
  if (title.isEmpty()) {
    platform::log("APPENDIX", "WARNING: appendix_contents_title missing or empty, using default title");
    title = default_contents_title();
  }
  platform::log("APPENDIX", "Contents title used: " + title);

  // Every file is opened before the first page is made: a file that cannot be
  // placed stops the build before any work, and the plan counts the pages the
  // files really have.
  std::vector<std::vector<Source>> sources;
  // sources and counts run parallel to plan: an item without files still adds an empty list to
  // both, or the later lookups by index would hit the wrong appendix.
  QList<QList<int>> counts;
  int source_pages = 0;
  for (const AppendixItem& item : plan) {
    std::vector<Source> item_sources;
    QList<int> item_counts;
    for (const AppendixFileEntry& entry : item.files) {
      if (entry.file_path.isEmpty()) continue;
      // Kept outside the try: the cancel exception is a std::exception and would otherwise be
      // reported as a merge failure of this file.
      check_cancel(control);
      Source source;
      source.path = entry.file_path;
      try {
        if (is_pdf_path(entry.file_path)) {
          if (!QFileInfo(entry.file_path).isFile())
            throw FileNotFoundError(QStringLiteral("File not found: ") + entry.file_path);
          source.pdf = pdf::Document::open_file(entry.file_path);
          source.pages = source.pdf->page_count();
          if (source.pages <= 0) throw ValueError(QStringLiteral("Source PDF contains no pages"));
        } else {
          source.image_path = utils::normalize_image_for_pdf(entry.file_path);
          // The size is needed later to scale the image; refusing an empty one here also keeps a
          // zero out of that division.
          source.image_pixels = utils::image_size(source.image_path);
          if (source.image_pixels.isEmpty())
            throw RuntimeError(QStringLiteral("Cannot decode image: ") + entry.file_path);
        }
      } catch (const std::exception& e) {
        throw RuntimeError(merge_failure(entry.file_path, reason_of(e)));
      }
      item_counts << source.pages;
      source_pages += source.pages;
      item_sources.push_back(std::move(source));
    }
    sources.push_back(std::move(item_sources));
    counts << item_counts;
  }

  built.original_page_count = doc.page_count();
  // _calculate_page_numbers starts counting from this member, so it is set before the plan is
  // numbered and before any page is added.
  original_page_count = built.original_page_count;

  // Items without files get no number, cover or contents entry, so they must not enlarge the
  // contents list either.
  int with_files = 0;
  for (const auto& c : counts) with_files += c.isEmpty() ? 0 : 1;
  const int contents_pages = contents_page_count(with_files, first_page_size(doc).height());
  // Steps: every page placed, then every page numbered.
  const int steps = 2 * (source_pages + contents_pages + with_files) + built.original_page_count;
  // Example: 10 original pages, 1 contents page and two appendices of 3 and 1 pages make 7 new
  // pages, so steps is 2 * 7 + 10 = 24. Placing reports 7 of them, numbering all 17 pages reports
  // the rest.
  int done = 0;
  const auto report = [&](int more) {
    done += more;
    check_cancel(control);
    if (control.progress) control.progress(std::min(done, steps), steps);
  };
  // The number of contents pages has to be known first, because those pages push every appendix
  // further back.
  _calculate_page_numbers(plan, counts, contents_pages);
  _create_contents_page_with_numbers(doc, plan, title, contents_pages);
  report(contents_pages);

  int n = 0;
  for (qsizetype i = 0; i < plan.size(); ++i) {
    if (sources[size_t(i)].empty()) continue;
    ++n;
    // cover is a 0-based page index and the record is 1-based: index 11 gives title page 12 and
    // content from page 13.
    const int cover = _create_separator_page(doc, n, plan[i].appendix_name);
    report(1);
    int placed = 0;
    for (Source& source : sources[size_t(i)]) {
      try {
        placed += _merge_file_to_document(doc, source);
      } catch (const std::exception& e) {
        throw RuntimeError(merge_failure(source.path, reason_of(e)));
      }
      // Outside the try for the same reason as the check while opening: a cancel must reach the
      // caller as a cancel.
      report(source.pages);
    }
    AppendixInfo record;
    record.num = n;
    record.title_page = cover + 1;
    record.content_start = cover + 2;
    record.content_pages = placed;
    record.files = plan[i].files;
    record.appendix_name = plan[i].appendix_name;
    built.info << record;
  }
  // Runs last, when all pages are in place, so that the original pages and the bundle are numbered
  // in one sequence.
  _add_page_numbers_to_all(doc, report);
  return built;
}

// Runs on the calling thread with no progress and no cancel. Without a PDF controller a base is
// required, and only the lists are filled in.
int AppendixController::create_appendix_document(const QList<AppendixItem>& items,
                                                 const AppendixSettings& settings,
                                                 std::optional<pdf::Document> base) {
  if (items.isEmpty()) return 0;
  if (!base && (!pdf_controller || !pdf_controller->has_document() || !pdf_controller->document()->is_open()))
    throw ValueError(QStringLiteral("No open document"));
  appendix_info.clear();
  _rtl_font_path.reset();

  // The caller's base is moved in, or the open document is duplicated; either way the open
  // document is not written to during the build.
  pdf::Document doc = base ? std::move(*base) : pdf_controller->document()->duplicate();
  appendix_items = items;
  Built built = build_bundle(doc, items, settings, BuildControl{});

  std::optional<pdf::Document> reopened;
  // Without a file behind the document, or when the temporary file fails, reopened stays absent
  // and the built copy itself is handed over.
  if (pdf_controller && !pdf_controller->current_file_path().isEmpty()) reopened = _update_original_path(doc);
  if (pdf_controller) {
    pdf_controller->replace_document(
        std::make_unique<pdf::Document>(reopened ? std::move(*reopened) : std::move(doc)));
  }
  appendix_items = built.plan;
  appendix_info = built.info;
  return int(appendix_info.size());
}

// The builder thread uses the arguments and locals by reference, so every way out of this function
// after its start must join it first.
int AppendixController::create_appendix_document_in_background(
    const QList<AppendixItem>& items, const AppendixSettings& settings, pdf::Document base,
    const BuildControl& control, const std::function<void(const std::function<bool()>&)>& wait) {
  if (items.isEmpty()) return 0;
  appendix_info.clear();
  _rtl_font_path.reset();
  // Looked up here: the build's thread only reads it.
  _get_rtl_font_path();
  // Read here and passed to the thread by value, so the thread need not ask the PDF controller.
  const bool to_file = pdf_controller && !pdf_controller->current_file_path().isEmpty();
  // A MuPDF document stays on the thread that opened it: the build opens a
  // plain copy of its own.
  const QByteArray bytes = base.save_to_bytes(pdf::SaveOptions{0, false, false, {}, {}});
  base.close();

  struct Outcome {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    Built built;
    QString result_path;
    QByteArray result_bytes;
  } outcome;
  std::thread builder([&, to_file] {
    try {
      pdf::Document doc = pdf::Document::open_bytes(bytes);
      outcome.built = build_bundle(doc, items, settings, control);
      check_cancel(control);
      if (to_file) outcome.result_path = write_result_file(doc);
      // An empty path means either that no file was wanted or that writing it failed; both fall
      // back to bytes in memory.
      if (outcome.result_path.isEmpty())
        outcome.result_bytes = doc.save_to_bytes(pdf::SaveOptions{0, false, false, {}, {}});
    } catch (...) {
      outcome.error = std::current_exception();
    }
    // Set after the results and the error are stored, and outside the try, so wait also ends when
    // the build fails.
    outcome.done.store(true);
  });
  // Also when the caller's loop ends early (the program quits): the thread is
  // stopped and joined before anything it uses goes.
  try {
    wait([&outcome] { return outcome.done.load(); });
  } catch (...) {
    // Setting the flag shortens the join; without a flag the join lasts until the build has run to
    // its end.
    if (control.cancel) control.cancel->store(true);
    builder.join();
    if (!outcome.result_path.isEmpty()) QFile::remove(outcome.result_path);
    throw;
  }
  // wait came back before the build was done, which is taken as a wish to stop.
  if (!outcome.done.load() && control.cancel) control.cancel->store(true);
  builder.join();
  // Read after the join, when the outcome is final. A cancel wins over an error and over a
  // finished result, whose file is then deleted.
  const bool cancelled = control.cancel && control.cancel->load();
  if (cancelled || outcome.error) {
    if (!outcome.result_path.isEmpty()) QFile::remove(outcome.result_path);
    if (cancelled) throw AppendixBuildCancelled();
    std::rethrow_exception(outcome.error);
  }

  std::unique_ptr<pdf::Document> result;
  if (!outcome.result_path.isEmpty()) {
    try {
      result = std::make_unique<pdf::Document>(pdf::Document::open_file(outcome.result_path));
      // From here the document owns the temporary file; before this, the catch below has to delete
      // it.
      result->remove_source_when_closed();
    } catch (...) {
      // No bytes were saved when a file was written, so there is nothing to fall back on and the
      // error goes up.
      QFile::remove(outcome.result_path);
      throw;
    }
  } else {
    result = std::make_unique<pdf::Document>(pdf::Document::open_bytes(outcome.result_bytes));
  }
  original_page_count = outcome.built.original_page_count;
  if (pdf_controller) pdf_controller->replace_document(std::move(result));
  appendix_items = outcome.built.plan;
  appendix_info = outcome.built.info;
  return int(appendix_info.size());
}

// c is the last page used so far. With 10 original pages and 1 contents page it starts at 11; an
// appendix of 3 pages gets cover 12 and content 13 to 15, and a following one of 1 page gets cover
// 16 and content 17 to 17.
void AppendixController::_calculate_page_numbers(QList<AppendixItem>& items, const QList<QList<int>>& counts,
                                                 int contents_pages) {
  int c = original_page_count + contents_pages;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (counts[i].isEmpty()) continue;
    int pages = 0;
    for (int count : counts[i]) pages += count;
    items[i].title_page = c + 1;
    items[i].content_start = c + 2;
    items[i].content_end = c + 1 + pages;
    c += 1 + pages;
  }
}

// Creates all contents pages first, each with the title, then fills in the entries. No cover may
// be added before this, or the planned numbers would be off.
void AppendixController::_create_contents_page_with_numbers(pdf::Document& doc,
                                                            const QList<AppendixItem>& items,
                                                            const QString& title, int contents_pages) {
  const QSizeF size = first_page_size(doc);
  const double w = size.width();
  const int per_page = contents_entries_per_page(size.height());
  QList<int> pages;
  for (int p = 0; p < contents_pages; ++p) {
    const int page = doc.new_page(-1, size);
    pages << page;
    _insert_rtl_text(doc, page, QRectF(QPointF(50, 80), QPointF(w - 50, 120)), title, CONTENTS_TITLE_SIZE,
                     false, 1.2);
  }
  int n = 0;
  for (const AppendixItem& item : items) {
    if (item.title_page <= 0) continue;
    // Entry index 9 with 8 entries a page goes to the second page, box 1. The min keeps the index
    // within the pages that were made.
    const int page = pages[std::min<qsizetype>(n / per_page, pages.size() - 1)];
    const QString entry =
        contents_entry(n + 1, item.appendix_name, item.title_page, item.content_start, item.content_end);
    _insert_rtl_text(doc, page, contents_entry_box(n % per_page, w), entry, CONTENTS_ENTRY_SIZE, true, 1.5);
    ++n;
  }
}

// Returns the 0-based index of the new last page. On a page 842 points high the title box spans
// 331 to 391 and the name box 431 to 551.
int AppendixController::_create_separator_page(pdf::Document& doc, int n, const QString& name) {
  const QSizeF size = first_page_size(doc);
  const double w = size.width();
  const double h = size.height();
  const int page = doc.new_page(-1, size);
  const QString title = cover_title(n);
  _insert_rtl_text(doc, page, QRectF(QPointF(50, h / 2 - 90), QPointF(w - 50, h / 2 - 30)), title,
                   COVER_TITLE_SIZE, false, 1.2);
  // A name equal to the generated title would only print the same words twice.
  if (!name.isEmpty() && name != title) {
    _insert_rtl_text(doc, page, QRectF(QPointF(50, h / 2 + 10), QPointF(w - 50, h / 2 + 130)), name,
                     cover_name_font_size(name), false, 1.35);
  }
  return page;
}

// Returns the number of pages added. A source can be placed once: its PDF is closed here, which
// frees it before the next file is placed.
int AppendixController::_merge_file_to_document(pdf::Document& doc, Source& source) {
  const QSizeF target = utils::reference_page_size(&doc);
  if (source.pdf) {
    const int placed =
        utils::insert_pdf_fitted(doc, *source.pdf, std::nullopt, target.width(), target.height());
    source.pdf->close();
    return placed;
  }
  QFile file(source.image_path);
  if (!file.open(QIODevice::ReadOnly))
    throw RuntimeError(QStringLiteral("Unable to read file: ") + source.path);
  const QByteArray bytes = file.readAll();
  const double W = target.width();
  const double H = target.height();
  const double w = source.image_pixels.width();
  const double h = source.image_pixels.height();
  // The smaller ratio fits the whole image and also enlarges small ones. A 1000 x 500 image on a
  // 600 x 800 page gets s = 0.6 and fills 600 x 300, from y = 250 to 550.
  const double s = std::min(W / w, H / h);
  const int page = doc.new_page(-1, target);
  // The rectangle already has the image's proportions, so Stretch does not distort it.
  doc.insert_image(
      page, QRectF(QPointF((W - s * w) / 2, (H - s * h) / 2), QPointF((W + s * w) / 2, (H + s * h) / 2)),
      bytes, pdf::ImageFit::Stretch);
  return 1;
}

void AppendixController::_add_page_numbers_to_all(pdf::Document& doc, const std::function<void(int)>& step) {
  // Helvetica's digits are all 556/1000 em wide, so the centre is exact.
  constexpr double digit_width = 0.556 * PAGE_NUMBER_SIZE;
  const int count = doc.page_count();
  for (int p = 0; p < count; ++p) {
    const QSizeF size = doc.page_size(p);
    const QString text = QString::number(p + 1);
    // Half the text width left of the centre: on a page 595 points wide "12" is 11.12 wide and
    // starts at 291.94.
    const double x = size.width() / 2 - digit_width * text.size() / 2;
    // The first baseline of a 10 point line in the box (h - 40, h - 10).
    const double baseline = size.height() - PAGE_NUMBER_BAND + 1.075 * PAGE_NUMBER_SIZE;
    doc.insert_text(p, QPointF(x, baseline), text, PAGE_NUMBER_SIZE, Qt::black);
    // Reports full groups and then the remainder: 120 pages give 50, 50 and 20. The sum equals the
    // page count, which the step total relies on.
    if (step && ((p + 1) % kNumberingStep == 0 || p + 1 == count))
      step((p + 1) % kNumberingStep == 0 ? kNumberingStep : (p + 1) % kNumberingStep);
  }
}

// Returns an empty path on failure instead of throwing, so a full or read-only folder does not
// lose a finished build.
QString AppendixController::write_result_file(const pdf::Document& doc) {
  const QString folder = g_result_folder.isEmpty() ? QDir::tempPath() : g_result_folder;
  const QString path = QDir(folder).filePath(
      QStringLiteral("vesk_") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".pdf"));
  const QByteArray name = QFile::encodeName(path);
  // O_EXCL refuses a name that already exists, links included, and 0600 gives access to the owner
  // only from the moment of creation.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    platform::log("APPENDIX", "result kept in memory: cannot create " + QFile::decodeName(name));
    return {};
  }
  int open_fd = fd;
  try {
    doc.save_to_descriptor(fd, pdf::SaveOptions{});
    // Cleared before close is called, so the catch below does not close the same descriptor a
    // second time when close reports an error.
    open_fd = -1;
    // A write error may only show up at close, so its result decides whether the file counts as
    // complete.
    if (::close(fd) != 0) throw RuntimeError(QStringLiteral("cannot close ") + path);
    return path;
  } catch (const std::exception& e) {
    platform::log("APPENDIX", "result kept in memory: " + QString::fromUtf8(e.what()));
    if (open_fd >= 0) ::close(open_fd);
    QFile::remove(path);
    return {};
  }
}

// Unlike the background build, a file that cannot be reopened is no error here: doc still holds
// the result, and the caller uses that.
std::optional<pdf::Document> AppendixController::_update_original_path(pdf::Document& doc) {
  const QString path = write_result_file(doc);
  if (path.isEmpty()) return std::nullopt;
  try {
    pdf::Document reopened = pdf::Document::open_file(path);
    reopened.remove_source_when_closed();
    return reopened;
  } catch (const std::exception& e) {
    platform::log("APPENDIX", "result kept in memory: " + QString::fromUtf8(e.what()));
    QFile::remove(path);
    return std::nullopt;
  }
}
