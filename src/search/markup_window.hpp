// What a search showed of the matches it may show again soon, by their place
// among the matches: the text form, the inner text and what was found in them.
//
// Contexts nest, so one element is reported once for each context around it:
// the slices of the contexts begin in the order of the matches, and a match
// before the current slice's first is never shown again in this search. The
// window keeps the texts from that first match on, up to a budget of bytes,
// so nesting costs a copy instead of another serialization while the memory
// stays bounded whatever the page's shape.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace scrap {

class MarkupWindow {
 public:
  struct Held {
    size_t place;
    std::string_view text;   // into the window's bytes
    std::string_view inner;  // the same
    bool keyed;              // the element has the searched attribute
    bool matched;            // its inner text holds the searched string
  };

  explicit MarkupWindow(size_t budget) : budget_(budget) {}

  // Forgets every text and its place: the next search has other matches.
  void clear();
  // A new slice begins at `first`: the texts before it are not needed again.
  void dropBefore(size_t first);
  // What is held of the match at `place`, or nullptr. The bytes stay valid
  // until the next call that changes the window. Within a slice places are
  // asked for in increasing order, which a cursor follows.
  const Held* find(size_t place);
  // Holds `held` (its texts copied) if they fit the budget; places come in
  // increasing order (a place at or before the last held one is skipped).
  void keep(const Held& held);

 private:
  const size_t budget_;
  std::unique_ptr<char[]> bytes_;
  size_t begin_ = 0;  // of the first held text in bytes_
  size_t end_ = 0;    // after the last one
  // The held texts from `first_` on, in increasing order of places; the
  // cursor is where the last lookup ended.
  std::vector<Held> held_;
  size_t first_ = 0;
  size_t cursor_ = 0;
};

}  // namespace scrap
