#pragma once
// The document a window shows, as the case panel's sections and the tag badges read
// it: its files, where the view is, and how its pages map to the pages of its file as
// last saved. Only reads; the window's document pane answers them from its live state,
// and the window's DocumentEvents say when they changed.
#include <QString>
#include <optional>

class ShownDocument {
 public:
  // Where a new tag goes on the page in view.
  struct Anchor {
    int page_number = 1;  // 1-based, of the document's file as last saved
    std::optional<double> pos_x;
    std::optional<double> pos_y;
    // False: the page was added since the last save and has no page in the file yet.
    bool page_in_file = true;
  };

  virtual ~ShownDocument() = default;

  // A document is loaded and laid out.
  virtual bool shows_document() const = 0;
  // False while the window holds no document controller: nothing can be re-pointed then.
  virtual bool has_document_controller() const = 0;
  // The file the document is written to, and the one it was opened from when that
  // differs (a converted Word file, a draft); empty when unknown.
  virtual QString current_path() const = 0;
  virtual QString original_path() const = 0;
  // The original file when there is one, else the current one.
  QString file_path() const {
    const QString original = original_path();
    return original.isEmpty() ? current_path() : original;
  }
  virtual int page_count() const = 0;
  // The page in view and the point at the view's centre; none when no pages are shown.
  virtual std::optional<Anchor> viewport_anchor() const = 0;
  // A page of the file as last saved and where it is shown now, through the page
  // changes not saved yet, both ways (0-based; none: deleted / not in the file).
  virtual std::optional<int> shown_page_of_file_page(int file_index) const = 0;
  virtual std::optional<int> file_page_of_shown_page(int shown_index) const = 0;
};
