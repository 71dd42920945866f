// The window of recent text forms: a queue of texts in one block of bytes.
#include "search/markup_window.hpp"

#include <cstddef>
#include <cstring>

namespace scrap {

void MarkupWindow::clear() {
  held_.clear();
  first_ = cursor_ = 0;
  begin_ = end_ = 0;
}

void MarkupWindow::dropBefore(size_t first) {
  while (first_ < held_.size() && held_[first_].place < first)
    ++first_;
  if (first_ == held_.size()) return clear();
  // The dropped entries leave the vector once they are most of it.
  if (first_ > 64 && first_ > held_.size() / 2) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
  cursor_ = first_;
  begin_ = static_cast<size_t>(held_[first_].text.data() - bytes_.get());
}

const MarkupWindow::Held* MarkupWindow::find(size_t place) {
  if (cursor_ < first_ || (cursor_ < held_.size() && held_[cursor_].place > place)) cursor_ = first_;
  while (cursor_ < held_.size() && held_[cursor_].place < place)
    ++cursor_;
  if (cursor_ == held_.size() || held_[cursor_].place != place) return nullptr;
  return &held_[cursor_];
}

void MarkupWindow::keep(const Held& held) {
  if (first_ < held_.size() && held_.back().place >= held.place) return;
  // Tiny texts are bounded by their count, so the entries stay small too.
  if (held_.size() - first_ >= budget_ / 64) return;
  if (!bytes_) bytes_ = std::make_unique_for_overwrite<char[]>(budget_);
  const size_t size = held.text.size() + held.inner.size();
  if (budget_ - end_ < size) {
    // Moving the held texts to the front is worth it only when it frees at
    // least half the budget, so each byte is moved a bounded number of times.
    const size_t live = end_ - begin_;
    if (live > budget_ / 2 || budget_ - live < size) return;
    memmove(bytes_.get(), bytes_.get() + begin_, live);
    for (size_t i = first_; i < held_.size(); ++i) {
      Held& h = held_[i];
      h.text = {h.text.data() - begin_, h.text.size()};
      h.inner = {h.inner.data() - begin_, h.inner.size()};
    }
    begin_ = 0;
    end_ = live;
  }
  char* at = bytes_.get() + end_;
  Held copy = held;
  if (!held.text.empty()) memcpy(at, held.text.data(), held.text.size());
  copy.text = {at, held.text.size()};
  at += held.text.size();
  if (!held.inner.empty()) memcpy(at, held.inner.data(), held.inner.size());
  copy.inner = {at, held.inner.size()};
  end_ += size;
  held_.push_back(copy);
}

}  // namespace scrap
