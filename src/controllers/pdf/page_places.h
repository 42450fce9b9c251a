#pragma once
// Where each page of the column stands. A long document's pages are mostly of
// one size, so the places are kept as runs of same-sized pages one under
// another: a page's rectangle is worked out from its run, and the page at a
// height is found by a search over the runs. Only the pages near the view
// have scene items; they are kept beside the runs.
#include <QRectF>
#include <QtGlobal>
#include <iterator>
#include <map>
#include <vector>

class PagePixmapItem;
class QGraphicsRectItem;

// A page of the column. Only pages in or near the view have scene items; the
// others are their rectangles alone (item and frame null).
struct PageItem {
  PagePixmapItem* item = nullptr;  // owned by the scene
  QRectF rect;                     // in scene units
  int index = 0;
  double display_scale = 1.0;
  QGraphicsRectItem* frame = nullptr;  // the page's border and paper, owned by the scene
};

class PagePlaces {
 public:
  // Pages first..first+count-1: each of width x height at left, the first's
  // top at top and each next one step further down.
  struct Run {
    int first = 0;
    int count = 0;
    double top = 0;
    double step = 0;
    double left = 0;
    double width = 0;
    double height = 0;
    double scale = 1.0;
  };
  struct Items {
    PagePixmapItem* item = nullptr;
    QGraphicsRectItem* frame = nullptr;
  };

  // Walks the pages in order, giving each as a PageItem.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = PageItem;
    using difference_type = qsizetype;
    using pointer = void;
    using reference = PageItem;
    const_iterator() = default;
    const_iterator(const PagePlaces* places, qsizetype i) : places_(places), i_(i) {}
    PageItem operator*() const { return places_->at(i_); }
    PageItem operator[](difference_type n) const { return places_->at(i_ + n); }
    const_iterator& operator++() { ++i_; return *this; }
    const_iterator operator++(int) { const_iterator old = *this; ++i_; return old; }
    const_iterator& operator--() { --i_; return *this; }
    const_iterator operator--(int) { const_iterator old = *this; --i_; return old; }
    const_iterator& operator+=(difference_type n) { i_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { i_ -= n; return *this; }
    const_iterator operator+(difference_type n) const { return {places_, i_ + n}; }
    const_iterator operator-(difference_type n) const { return {places_, i_ - n}; }
    difference_type operator-(const const_iterator& other) const { return i_ - other.i_; }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }
    auto operator<=>(const const_iterator& other) const { return i_ <=> other.i_; }

   private:
    const PagePlaces* places_ = nullptr;
    qsizetype i_ = 0;
  };

  qsizetype size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  PageItem at(qsizetype i) const;
  PageItem operator[](qsizetype i) const { return at(i); }
  PageItem first() const { return at(0); }
  PageItem last() const { return at(size_ - 1); }
  PageItem back() const { return last(); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  QRectF rect(qsizetype i) const;
  double display_scale(qsizetype i) const;
  PagePixmapItem* item(qsizetype i) const;
  QGraphicsRectItem* frame(qsizetype i) const;

  void clear();
  // Adds count pages of one size under the last ones.
  void append_run(int count, double top, double step, double left, double width, double height, double scale);
  // Adds a page under the last ones (it joins the last run when it continues it).
  void append(const PageItem& page);
  // The page's scene items (null for none).
  void set_items(qsizetype i, PagePixmapItem* item, QGraphicsRectItem* frame);
  // The pages that have scene items, by index.
  const std::map<int, Items>& items() const { return items_; }
  const std::vector<Run>& runs() const { return runs_; }

  // The first page whose bottom is not above y (size() when every page's is).
  qsizetype first_reaching(double y) const;
  // The first page whose top is below y (size() when none is).
  qsizetype first_below(double y) const;
  // The widest page's width (0 without pages).
  double widest() const;

 private:
  const Run& run_of(qsizetype i) const;

  std::vector<Run> runs_;
  std::map<int, Items> items_;
  qsizetype size_ = 0;
};
