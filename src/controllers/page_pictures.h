#pragma once
// A picture per page, held only for the pages that have one: a long
// document's page list costs nothing for its pages never drawn (a QPixmap per
// page costs a few hundred instructions to make, and a long document has
// hundreds of thousands of pages). Reads as a list; a page without a picture
// reads as a null picture.
#include <QPixmap>
#include <iterator>
#include <map>

class PagePictures {
 public:
  qsizetype size() const { return count_; }
  bool isEmpty() const { return count_ == 0; }
  const QPixmap& operator[](qsizetype i) const {
    const auto it = held_.find(i);
    return it == held_.end() ? null_picture() : it->second;
  }
  // A null picture lets the page's go.
  void set(qsizetype i, const QPixmap& picture) {
    if (picture.isNull())
      held_.erase(i);
    else
      held_[i] = picture;
  }
  // The pages that have pictures, in page order.
  const std::map<qsizetype, QPixmap>& held() const { return held_; }

  void resize(qsizetype count) {
    held_.erase(held_.lower_bound(count), held_.end());
    count_ = count;
  }
  void clear() {
    held_.clear();
    count_ = 0;
  }
  // Every page stays, without its picture.
  void drop_pictures() { held_.clear(); }
  void append(const QPixmap& picture) { set(count_++, picture); }
  void removeAt(qsizetype i) {
    if (i < 0 || i >= count_) return;
    held_.erase(i);
    // The pages after it move up one.
    for (auto it = held_.upper_bound(i); it != held_.end();) {
      auto node = held_.extract(it++);
      --node.key();
      held_.insert(std::move(node));
    }
    --count_;
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = QPixmap;
    using difference_type = qsizetype;
    using pointer = const QPixmap*;
    using reference = const QPixmap&;
    const_iterator(const PagePictures* list, qsizetype i) : list_(list), i_(i) {}
    const QPixmap& operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }
    bool operator!=(const const_iterator& other) const { return i_ != other.i_; }

   private:
    const PagePictures* list_;
    qsizetype i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

 private:
  static const QPixmap& null_picture() {
    static const QPixmap none;
    return none;
  }
  std::map<qsizetype, QPixmap> held_;
  qsizetype count_ = 0;
};
