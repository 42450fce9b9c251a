#pragma once
// The PDF engine: one open document and every operation the program performs
// on PDF files, built once on MuPDF.
//
// Page space: every rectangle and point of this API is in points with the
// origin at the top-left corner of the page as it is shown (after /Rotate,
// whatever the MediaBox origin), y growing downwards. The engine maps it to
// PDF user space itself.
//
// Threads: a Document is used by one thread at a time (each thread has its
// own MuPDF context): one opened on a worker may be handed to another thread
// once the worker is done with it; to read a file on two threads at once,
// open another Document there.
// Errors: MuPDF failures throw pdf::Error (a RuntimeError) with MuPDF's text;
// a time limit that runs out throws pdf::TimeoutError ("timeout ...").
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "pdf/errors.h"
#include "pdf/source.h"

typedef struct fz_document fz_document;
typedef struct pdf_document pdf_document;
typedef struct pdf_obj pdf_obj;
typedef struct fz_context fz_context;

namespace pdf {

namespace detail {
struct PageObjects;
}

using TimeLimit = std::optional<std::chrono::milliseconds>;
// Bytes MuPDF may hold at once for one call (none: no limit).
using MemoryLimit = std::optional<size_t>;

struct SaveOptions {
  int garbage = 4;      // 0 none, 1 collect, 2 renumber, 3 merge duplicates, 4 also merge streams
  bool deflate = true;  // compress streams, images and fonts
  bool clean = false;   // rewrite content streams in a clean syntax
  // Writes the file encrypted (AES-256) when a user password is given; used by test fixtures.
  QString user_password;
  QString owner_password;
};

enum class ImageFit {
  Stretch,     // fills the rectangle
  KeepAspect,  // largest size with the image's proportions, centred in the rectangle
};

enum class TextAlign { Left, Center, Right, Justify };
enum class TextDirection { Auto, LeftToRight, RightToLeft };

struct TextBoxStyle {
  double font_size = 12.0;
  TextAlign align = TextAlign::Left;
  QColor color = Qt::black;
  double line_height = 1.2;  // factor of the font size
  // A .ttf/.otf file to write with; empty uses MuPDF's built-in fonts (Noto, with
  // Hebrew and Arabic fall-backs). Glyphs missing from the file fall back the same way.
  QString font_file;
  // Auto takes the direction of the first letter that has one (Hebrew/Arabic: right to left).
  TextDirection direction = TextDirection::Auto;
};

struct TextBoxResult {
  bool fits = true;  // false when some text did not fit the box (it is cut off)
  QRectF filled;     // the area the placed text used, in page space
};

// A filled path drawn on a page (rectangles, shapes), in drawing order.
struct FilledPath {
  QRectF rect;  // bounding box in page space
  bool has_color = false;
  double r = 0, g = 0, b = 0;  // fill colour as RGB 0..1 (converted from the path's colour space)
  int components = 0;          // components of the original colour space (1 grey, 3 RGB, 4 CMYK)
  double alpha = 1.0;
};

// An image used by a page (directly or through a form XObject), once per object.
// Object numbers stay valid until the next save with garbage >= 2, which
// renumbers the objects of the document in memory too.
struct ImageInfo {
  int xref = 0;        // object number; kept by replace_image
  int smask_xref = 0;  // object number of the soft mask, 0 when none
  int width = 0;
  int height = 0;
  int bpc = 0;
  QString colorspace;  // e.g. "DeviceRGB", "ICCBased", "Indexed"
  QString filter;      // last filter of the stream, e.g. "DCTDecode", "FlateDecode"
  QString name;        // resource name
};

// The stored bytes of one image: JPEG, JPEG 2000 and JBIG2 data as stored,
// everything else re-encoded as PNG.
struct ExtractedImage {
  QByteArray data;
  QString ext;  // "jpeg", "jpx", "jb2" or "png"
  int width = 0;
  int height = 0;
  int smask_xref = 0;
};

struct FontInfo {
  int xref = 0;
  QString base_font;  // as stored, with any subset prefix ("ABCDEF+Arial")
  QString subtype;    // "Type1", "TrueType", "Type0", "Type3"
  QString name;       // resource name
};

// What scrub() removes. Hidden text, links, form values and annotation replies always stay.
struct ScrubOptions {
  bool attached_files = true;  // file attachment annotations
  bool embedded_files = true;  // the EmbeddedFiles name tree
  bool javascript = true;      // document and action JavaScript
  bool metadata = true;        // the document information dictionary
  bool xml_metadata = true;    // the XMP stream of the catalog
  bool thumbnails = true;      // page thumbnail images
  bool clean_pages = true;     // content streams rewritten in a clean syntax
};

class Document {
 public:
  Document() = default;  // no document (is_open() is false)
  ~Document();
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Opens a file. A missing file, a file MuPDF cannot read or a protected file
  // (the message then contains "password") throws pdf::Error. A file with zero
  // pages opens; callers decide what that means.
  static Document open_file(const QString& path);
  static Document open_bytes(const QByteArray& bytes);
  // Opens the bytes a Source holds, whatever its file holds later. The
  // document keeps the Source while it is open.
  // walk false: as open_file_unwalked.
  static Document open_source(std::shared_ptr<const Source> source, bool walk = true);
  // Opens without the walk of the page tree that mends counts claiming more
  // pages than the tree holds (open_file's): for drawing one page at once
  // while another thread opens the file properly. Its pages are the file's
  // only where that open mended nothing (page_counts_mended).
  static Document open_file_unwalked(const QString& path);
  // The open found a page tree claiming more pages than it holds and mended
  // the counts.
  bool page_counts_mended() const { return page_counts_mended_; }
  // A new PDF without pages.
  static Document new_document();

  bool is_open() const { return doc_ != nullptr; }
  bool is_pdf() const { return pdf_ != nullptr; }
  // The file this document reads from (empty for bytes and new documents).
  const QString& source_path() const { return source_path_; }
  // The file this document reads from is a temporary of its own: close() (and
  // the destructor) removes it once MuPDF has let go of it.
  void remove_source_when_closed() { owns_source_ = !source_path_.isEmpty(); }
  bool removes_source_when_closed() const { return owns_source_; }
  void close();
  // The Source this document reads (null when opened otherwise).
  const std::shared_ptr<const Source>& source() const { return source_; }
  // Throws pdf::Error (source_changed_message) when the file a Source reads in
  // place changed since it was read: what was just read from it may not be
  // its bytes. MuPDF draws around objects it cannot read, so the operations
  // that read pages and whole documents (render, duplicate, saves) look
  // once more when they are done.
  void check_source_intact() const;
  static QString source_changed_message(const QString& path);

  int page_count() const;
  // Page rectangle in page space ((0, 0, width, height) for PDF pages) and its size.
  QRectF page_bounds(int page) const;
  QSizeF page_size(int page) const;
  // The size of every page, read from the page objects without loading the
  // pages (their content and resources). A page that cannot be found (a
  // broken or cyclic page tree) is empty; the others still come out.
  std::vector<std::optional<QSizeF>> page_sizes() const;
  // The same for the count pages from first on (cut to the document).
  std::vector<std::optional<QSizeF>> page_sizes(int first, int count) const;
  // A PDF whose page tree one walk takes whole: every page's object is at
  // hand, so reading the sizes of a few pages costs only those pages.
  bool page_tree_walkable() const;
  // /Rotate of the page, 0, 90, 180 or 270.
  int page_rotation(int page) const;

  // Renders at scale (pixels per point) into an image without alpha of
  // max(1, int(w * scale)) x max(1, int(h * scale)) pixels, white paper.
  // format is Format_RGB888 or Format_RGB32 (what a pixmap holds, so turning
  // it into one copies nothing). Past the time limit: TimeoutError; needing
  // more than memory_limit bytes of MuPDF's (besides the image itself):
  // MemoryLimitError.
  QImage render(int page, double scale, TimeLimit limit = std::nullopt,
                MemoryLimit memory_limit = std::nullopt, QImage::Format format = QImage::Format_RGB888) const;

  // ---- page operations (PDF only) ----
  void delete_page(int page);
  // Deletes the given pages (any order, duplicates ignored), highest index first.
  void delete_pages(std::vector<int> pages);
  // Takes the page out and puts it back so that it ends at index `to`.
  void move_page(int from, int to);
  // Sets /Rotate to degrees modulo 360 (floor); degrees must be a multiple of 90.
  void set_page_rotation(int page, int degrees);
  // Turns by delta degrees (-90 from 0 gives 270).
  void rotate_page(int page, int delta);
  // Inserts an empty page of the given size (points) at index `at` (clamped;
  // -1 appends). Returns the index of the new page.
  int new_page(int at, QSizeF size);
  // Copies pages first..last (inclusive, -1 = last page) of src before index
  // `at` (clamped; -1 appends). Returns the number of pages inserted.
  int insert_pages_from(const Document& src, int at = -1, int first = 0, int last = -1);

  // ---- saving ----
  // Garbage collection also compacts the document in memory (object numbers
  // change); level 4 merges streams with equal dictionaries and bytes.
  QByteArray save_to_bytes(const SaveOptions& options = {}) const;
  // Writes the file in one go (not incrementally). Refuses the file this
  // document was opened from, which MuPDF still reads from.
  void save_to_path(const QString& path, const SaveOptions& options = {}) const;
  // Writes the file to an open descriptor from its current position (the
  // caller owns, flushes and closes it).
  void save_to_descriptor(int fd, const SaveOptions& options = {}) const;
  // A full copy of the document as it stands (pages with their changes,
  // outline, named destinations, page labels, information, forms), held in
  // memory. Pages no longer in the page tree are not carried over: what still
  // refers to them (bookmarks, links) loses that target.
  Document duplicate() const;

  // ---- drawing over a page (PDF only; the old content is kept inside q ... Q) ----
  // Colours are drawn opaque (their alpha is not used).
  void draw_rect(int page, const QRectF& rect, const QColor& fill, const std::optional<QColor>& stroke = {},
                 double line_width = 0.0);
  // A filled white rectangle with a white outline of width 0 (a white-out cover).
  void draw_white_rect(int page, const QRectF& rect) {
    draw_rect(page, rect, Qt::white, QColor(Qt::white), 0.0);
  }
  // An encoded image (PNG, JPEG, ...); PNG alpha becomes a soft mask.
  void insert_image(int page, const QRectF& rect, const QByteArray& encoded,
                    ImageFit fit = ImageFit::KeepAspect);
  // A QImage; an alpha channel becomes a soft mask.
  void insert_image(int page, const QRectF& rect, const QImage& image, ImageFit fit = ImageFit::KeepAspect);
  // Shows page src_page of src inside rect as a form XObject, proportions kept and centred.
  void show_pdf_page(int page, const QRectF& rect, const Document& src, int src_page);
  // Helvetica (not embedded) with its baseline starting at origin; characters
  // outside Latin-1 are written as "?".
  void insert_text(int page, const QPointF& origin, const QString& text, double font_size,
                   const QColor& color = Qt::black);
  // Wrapped text in a box, laid out by MuPDF's HTML story layout: give the
  // text in logical (typed) order; the layout shapes Arabic and orders
  // Hebrew/Arabic right to left itself (do not reverse it beforehand). Line
  // feeds break lines, runs of blanks are kept. Text that does not fit is cut
  // off (fits is then false). Written as real text in an embedded font.
  TextBoxResult insert_textbox(int page, const QRectF& rect, const QString& text,
                               const TextBoxStyle& style = {});
  // Low level, for test fixtures: appends raw PDF operators in PDF user space
  // (no resources) inside q ... Q.
  void append_raw_content(int page, const QByteArray& operators);
  // Low level, for test fixtures: sets the MediaBox in PDF user space.
  void set_page_mediabox(int page, const QRectF& box);

  // ---- document structure ----
  struct OutlineEntry {
    QString title;
    int page = -1;  // -1 when the entry leads nowhere in this document
    int level = 0;  // 0 for top-level entries
  };
  // The bookmarks in reading order.
  std::vector<OutlineEntry> outline() const;
  // The page a named destination leads to.
  std::optional<int> named_destination_page(const QString& name) const;
  // The page's label from the catalog's /PageLabels ("" when it has none).
  QString page_label(int page) const;
  // An entry of the document information ("Title", "Author", ...), "" when absent.
  QString info(const QString& key) const;

  // Removes what is printed under the rectangles (page space) before anything
  // is drawn over them: each glyph whose ink is centred there (a glyph that
  // only reaches in stays), and image pixels there (blanked). Vector drawings
  // stay; no mark is drawn.
  void remove_content_under(int page, const std::vector<QRectF>& rects);

  // ---- reading ----
  // Plain text: lines end with "\n", blocks with an extra "\n".
  QString page_text(int page, TimeLimit limit = std::nullopt) const;
  // The same for the characters whose box meets rect.
  QString text_in_rect(int page, const QRectF& rect, TimeLimit limit = std::nullopt) const;
  // Every hit of needle (MuPDF's search: ASCII case-insensitive); one rectangle per line of a hit.
  // The hits of a needle are kept per page until the document changes.
  std::vector<QRectF> search(int page, const QString& needle) const;
  // page_text for searching: read once per page and kept until the document
  // changes (any page operation, drawing or clean-up through this class), so
  // a repeated find reads no page again.
  QString search_text(int page) const;
  // How many times a page's text was read from the file for search_text.
  int search_text_reads() const { return search_text_reads_; }
  // How many times the page objects were read from the page tree: once at
  // the open (or at the first page addressed by index when opened without
  // the walk), again after a page is deleted, moved or inserted other than at
  // the end.
  int page_tree_walks() const { return page_tree_walks_; }
  std::vector<FilledPath> filled_paths(int page, TimeLimit limit = std::nullopt) const;

  // ---- images, fonts, clean-up (PDF only) ----
  std::vector<ImageInfo> page_images(int page) const;
  ExtractedImage extract_image(int xref) const;
  // Replaces the image object's content with an encoded image (JPEG stays
  // JPEG, anything else is stored deflated), keeping its object number so every
  // page that shows it shows the new one.
  void replace_image(int xref, const QByteArray& encoded);
  std::vector<FontInfo> page_fonts(int page) const;
  void scrub(const ScrubOptions& options = {});

 private:
  static Document open_path(const QString& path, bool walk);
  // After MuPDF opened the file: refuses a protected one; walk: mends the
  // page tree's counts and keeps its page list.
  void check_opened(bool walk);
  friend class PageDrawing;
  Document(fz_document* doc, QString source_path);
  pdf_document* require_pdf() const;
  void check_page(int page) const;
  // Appends operators to the page's content. The first time in a session the
  // page's old content is wrapped in q ... Q (its state cannot leak into ours)
  // and a content stream of our own is added; later calls extend that stream,
  // so many overlays on a page add few objects to the file.
  void append_content(int page, const QByteArray& operators);
  // Page-space operators: wrapped in q <inverse page transform> cm ... Q.
  void append_overlay(int page, const QByteArray& operators);
  // Puts obj into the page's own /Resources category under a new name (or the
  // name it already has there) and returns the name.
  QByteArray add_resource(int page, const char* category, pdf_obj* obj, const char* prefix);
  // A reference to the shared Helvetica font dictionary (caller drops it).
  pdf_obj* helvetica_ref();
  // Object numbers of the drawing state become stale when a save renumbers.
  void forget_drawing_state() const;
  // The pages changed: what was read from them for searching is dropped.
  void pages_changed() const;
  // The page objects in page order, read in one walk of the page tree and
  // kept until the tree changes (MuPDF's lookup walks the tree from its root
  // for every page). read_page_objects before a MuPDF block, page_obj in it
  // (a tree the walk cannot take is looked up page by page).
  void read_page_objects() const;
  pdf_obj* page_obj(fz_context* ctx, int page) const;
  // The page list for loops over every page (read_page_objects first).
  detail::PageObjects page_objects() const;
  void page_tree_changed() const;
  // Puts pageref after the last page (no MuPDF walk of the tree); false when
  // the page list cannot say where that is.
  bool append_page_object(fz_context* ctx, pdf_obj* pageref);

  fz_document* doc_ = nullptr;
  pdf_document* pdf_ = nullptr;
  QString source_path_;
  bool owns_source_ = false;
  std::shared_ptr<const Source> source_;
  mutable int head_stream_ = 0;                  // the shared "q" stream that opens wrapped pages
  mutable std::map<int, int> tail_streams_;      // page object -> our content stream on it
  mutable int helvetica_ = 0;                    // the shared Helvetica font dictionary
  mutable std::map<int, QString> search_texts_;  // page -> its text, read for a find
  mutable std::map<std::pair<int, QString>, std::vector<QRectF>> search_hits_;  // (page, needle) -> hits
  mutable int search_text_reads_ = 0;
  mutable std::vector<pdf_obj*> page_objects_;  // kept references, in page order
  mutable bool page_objects_read_ = false;
  mutable int page_tree_walks_ = 0;
  bool page_counts_mended_ = false;
};

}  // namespace pdf
