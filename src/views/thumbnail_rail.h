#pragma once
// What the page column asks of the pages rail. The rail widget implements it;
// the column never knows the widget's type.
#include <QList>
#include <QPixmap>
#include <functional>
#include <optional>
#include <utility>

class ThumbnailRail {
 public:
  virtual ~ThumbnailRail() = default;

  virtual void clear_thumbnails() = 0;
  virtual void add_thumbnail(int page_index, const QPixmap& pixmap) = 0;
  // Every page's card at once, page 0 first, as add_thumbnail for each: runs
  // of pages that stand at one blank picture, as (picture, pages).
  virtual void add_thumbnails(const QList<std::pair<QPixmap, int>>& runs) {
    int page = 0;
    for (const auto& [pixmap, pages] : runs)
      for (int k = 0; k < pages; ++k) add_thumbnail(page++, pixmap);
  }
  // Pages whose size turned out other than the size they stood at: their
  // cards take the blank picture of the new size, and the cards in sight stay
  // where they are. Pages without a card are passed over.
  virtual void resize_thumbnails(const QList<std::pair<int, QPixmap>>& blanks) = 0;
  // A card's new image, of the same page size as before.
  virtual void update_thumbnail(int page_index, const QPixmap& pixmap) = 0;
  virtual void highlight_thumbnail(int page_index) = 0;
  virtual void set_selected_pages(const QList<int>& pages, std::optional<int> primary) = 0;
  virtual QList<int> selected_indices() const = 0;
  virtual std::optional<int> selected_index() const = 0;
  // Pages whose cards are at least partly in sight; empty when not known.
  virtual QList<int> visible_thumbnail_indices() const { return {}; }

  // Set by the page column. The rail let go of a page's drawn picture (its
  // card went far from view): the page is drawn again when it comes back.
  std::function<void(int)> picture_dropped;
  // Cards that had no picture came into sight (the rail scrolled).
  std::function<void()> cards_shown;
};
