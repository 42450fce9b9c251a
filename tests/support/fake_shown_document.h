#pragma once
// The document a window shows, as the case panel and the tag badges read it. Answers
// are fields the test sets.
#include <QList>
#include <QString>
#include <optional>

#include "smart_workspace/presentation/shown_document.h"

namespace testsupport {

class FakeShownDocument : public ShownDocument {
 public:
  bool open = false;
  bool controller = true;
  QString current;
  QString original;
  int pages = 0;
  std::optional<Anchor> anchor;
  // Where each page of the saved file is shown now (-1: deleted since the save); none: as saved.
  std::optional<QList<int>> shown_pages;

  bool shows_document() const override { return open; }
  bool has_document_controller() const override { return controller; }
  QString current_path() const override { return current; }
  QString original_path() const override { return original; }
  int page_count() const override { return pages; }
  std::optional<Anchor> viewport_anchor() const override { return anchor; }
  std::optional<int> shown_page_of_file_page(int index) const override {
    if (!shown_pages) return index;
    if (index < 0 || index >= shown_pages->size() || shown_pages->at(index) < 0) return std::nullopt;
    return shown_pages->at(index);
  }
  std::optional<int> file_page_of_shown_page(int index) const override {
    if (!shown_pages) return index;
    const qsizetype found = shown_pages->indexOf(index);
    if (index < 0 || found < 0) return std::nullopt;
    return static_cast<int>(found);
  }
};

}  // namespace testsupport
