#pragma once
// The appendix items as the appendix dialog edits them and the bundle builder
// places them, and the contents page arithmetic both need.
#include <QList>
#include <QString>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

struct AppendixFileEntry {
  QString file_path;
  QString file_name;
  std::optional<int> page_count;  // pages the file adds; absent counts as 1
};

struct AppendixItem {
  QString appendix_name;
  QList<AppendixFileEntry> files;
  int page_count = 0;  // sum of the files' counts (shown by the dialog)
  int index = 0;       // position of the item's card in the dialog
  // The page plan of the last build, 1-based page numbers.
  int title_page = 0;
  int content_start = 0;
  int content_end = 0;

  bool has_files() const { return !files.isEmpty(); }
};

struct AppendixSettings {
  int title_font_size = 36;
  int content_font_size = 12;
  double line_spacing = 1.5;
  QString toc_title;
  QString appendix_contents_title;
};

struct AppendixInfo {
  int num = 0;
  int title_page = 0;
  int content_start = 0;
  int content_pages = 0;
  QList<AppendixFileEntry> files;
  QString appendix_name;
};

// One file of the active case, as the case file picker lists it.
struct AppendixCaseFile {
  QString display_name;
  QString path;
  QString mime_kind;  // "pdf", "image", "word" or "other"
};
// The files of a case by its id; the window makes it over the case index.
using CaseFileProvider = std::function<QList<AppendixCaseFile>(const QString& case_id)>;

namespace appendix_layout {

// Contents entries in points from the top of the page.
inline constexpr double CONTENTS_ENTRY_TOP = 180;
inline constexpr double CONTENTS_ENTRY_STEP = 100;
inline constexpr double CONTENTS_ENTRY_HEIGHT = 100;
// The page number sits in (w/2 - 50, h - 40, w/2 + 50, h - 10); contents
// entries stay above it.
inline constexpr double PAGE_NUMBER_BAND = 40;

// Entries one contents page of that height holds (at least 1).
inline int contents_entries_per_page(double page_height) {
  // Entry k's box ends at 280 + 100k; it must end above the page number.
  const double room = page_height - PAGE_NUMBER_BAND - (CONTENTS_ENTRY_TOP + CONTENTS_ENTRY_HEIGHT);
  if (room < 0) return 1;
  return int(std::floor(room / CONTENTS_ENTRY_STEP)) + 1;
}

// Contents pages for that many appendices (at least 1).
inline int contents_page_count(int appendices, double page_height) {
  const int per_page = contents_entries_per_page(page_height);
  return std::max(1, (appendices + per_page - 1) / per_page);
}

}  // namespace appendix_layout
