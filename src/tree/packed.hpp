// The packed records of the tree: pointers and texts packed into single
// 64-bit words, and the node records built from them. This header is the one
// place that knows where a node keeps what; everything else goes through the
// accessors below.
//
// User-space addresses on the systems scrap runs on (Linux on x86-64 and
// AArch64, 48-bit virtual addresses) leave the top 16 bits of a pointer clear,
// so a record keeps a kind, a length or part of a count there instead of
// spending another word on it.
//
// A packed text is the address of its bytes with its length in a field of
// the top bits. A text too long for its field is kept as a `LongText` record
// in the arena, and the word holds the record's address with the field's
// largest value, so every length stays exact.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/errors.hpp"
#include "tree/arena.hpp"

namespace scrap {

class StringTable;

namespace packed {

inline constexpr unsigned kPointerBits = 48;
inline constexpr uint64_t kPointerMask = (uint64_t{1} << kPointerBits) - 1;

// The pointer of a word.
template <class T>
T* pointer(uint64_t word) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(word & kPointerMask));
}

[[noreturn, gnu::cold, gnu::noinline]] inline void addressTooWide(uint64_t bits) {
  SCRAP_ASSERT((bits & ~kPointerMask) == 0, "an address beyond 48 bits");
  __builtin_unreachable();
}

// The bits of an address that is to share a word with other fields.
inline uint64_t addressBits(const void* p) {
  auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  if (bits & ~kPointerMask) [[unlikely]]
    addressTooWide(bits);
  return bits;
}

// The word with its pointer replaced, the top bits kept.
inline uint64_t withPointer(uint64_t word, const void* p) {
  return (word & ~kPointerMask) | addressBits(p);
}

// The `width` bits from bit `at` (counted from the pointer's end, 0 to 15).
inline uint64_t field(uint64_t word, unsigned at, unsigned width) {
  return (word >> (kPointerBits + at)) & ((uint64_t{1} << width) - 1);
}
inline uint64_t withField(uint64_t word, unsigned at, unsigned width, uint64_t value) {
  const uint64_t mask = ((uint64_t{1} << width) - 1) << (kPointerBits + at);
  return (word & ~mask) | ((value << (kPointerBits + at)) & mask);
}

struct LongText {
  const char* data;
  uint64_t size;
};

// A text as a word with its length in the `width` bits from bit 0 of the top
// field; the bits above them are 0. Long texts get a record in `arena`.
inline uint64_t text(Arena& arena, std::string_view s, unsigned width) {
  const uint64_t longest = (uint64_t{1} << width) - 1;
  if (s.size() < longest) return withField(withPointer(0, s.data()), 0, width, s.size());
  auto* record = arena.make<LongText>(LongText{s.data(), s.size()});
  return withField(withPointer(0, record), 0, width, longest);
}

inline std::string_view text(uint64_t word, unsigned width) {
  const uint64_t longest = (uint64_t{1} << width) - 1;
  const uint64_t length = field(word, 0, width);
  if (length != longest) [[likely]]
    return {pointer<const char>(word), length};
  const LongText* record = pointer<const LongText>(word);
  return {record->data, record->size};
}

}  // namespace packed

enum XmlNodeKind : uint8_t {
  xnText,          // character data, whitespace, decoded character references
  xnVerbatimText,  // text written out unescaped
  xnElement,
  xnCData,
  xnEntity,  // an entity reference by name, written as &name;
  xnComment,
};

// A node is three 32-bit words, 4-byte aligned, whatever its kind.
//
// Links (an element's last child, a node's next sibling) are the distance
// from the node to the one linked, in 4-byte steps: a tree's nodes lie in
// the blocks of one arena, which the system places close together. kNoLink
// marks a link to nothing; a distance too large for 32 bits (8 GiB either
// way) is kept beside the node, by its Document (kLinkBeside).
//
// A text, comment or CDATA node: w0 and w1 hold its text, a packed text
// with an 8-bit length field (longer texts are LongText records), in w0 and
// the low 24 bits of w1; w2 is the next sibling.
// An element: w0 is its last child (last->next is the first child; the list
// is circular); w1 holds the index of its tag among the tags of its
// Document (12 bits) and its client data (8 bits); w2 is the next sibling.
// The top byte of w1 is the same for all kinds: the kind and flags.
//
// An element whose tag has no index (a Document indexes a few thousand
// tags) keeps its tag as a packed text in the two words behind it. Elements
// do not count their children: the list is walked for that. What most nodes
// never need is kept beside the node, by its Document, with a flag here
// saying so: client data outside 0..255 (any but 0 for a node that is not
// an element), an attribute table that is not the object right behind its
// element, a link too long for its word.
struct XmlNodeObj {
 private:
  friend struct XmlElementObj;
  static constexpr unsigned kKindAt = 24, kKindWidth = 3;
  static constexpr unsigned kClientDataAt = 12, kClientDataWidth = 8;
  static constexpr unsigned kTextLengthWidth = 8;

 public:
  // Flags in w1: 1 when the thing named is kept beside the node.
  static constexpr unsigned kClientDataSpilled = 27, kNextBeside = 28, kLastBeside = 29, kAttrsSpilled = 30;
  static constexpr unsigned kAttrsBehind = 31;  // the element's table is the object right behind it

  static constexpr int32_t kNoLink = INT32_MIN, kLinkBeside = INT32_MIN + 1;

  XmlNodeKind k() const { return static_cast<XmlNodeKind>((w1 >> kKindAt) & ((1u << kKindWidth) - 1)); }
  bool flag(unsigned at) const { return (w1 >> at) & 1; }
  void setFlag(unsigned at, bool on) { w1 = (w1 & ~(uint32_t{1} << at)) | (uint32_t{on} << at); }

  // Whether the node is in a child list.
  bool linked() const { return w2 != kNoLink; }
  // The next sibling of a node in a child list (the last one's is the first).
  XmlNodeObj* next() const {
    if (w2 == kLinkBeside) [[unlikely]]
      return linkBeside(this, kNextBeside);
    return at(w2);
  }
  // fText of a node that is not an element.
  std::string_view fText() const { return packed::text(textWord(), kTextLengthWidth); }

  // The client data kept in the node: 0 to kClientDataInNode for an element,
  // 0 for the other kinds.
  static constexpr int64_t kClientDataInNode = (int64_t{1} << kClientDataWidth) - 1;
  bool holdsClientData(int64_t value) const {
    return k() == xnElement ? value >= 0 && value <= kClientDataInNode : value == 0;
  }
  int64_t clientDataInNode() const {
    return k() == xnElement ? static_cast<int64_t>((w1 >> kClientDataAt) & kClientDataInNode) : 0;
  }
  void setClientDataInNode(int64_t value) {
    if (k() != xnElement) return;
    constexpr uint32_t mask = uint32_t{kClientDataInNode} << kClientDataAt;
    w1 = (w1 & ~mask) | ((static_cast<uint32_t>(value) << kClientDataAt) & mask);
  }

  // A new node of kind `k` (not an element) in `arena`, in no child list,
  // with client data 0; `text` must live as long as the arena.
  static XmlNodeObj* make(Arena& arena, XmlNodeKind k, std::string_view text) {
    const uint64_t t = packed::text(arena, text, kTextLengthWidth);
    return new (arena.allocateWords(sizeof(XmlNodeObj)))
        XmlNodeObj(static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32) | kindBits(k));
  }

 private:
  XmlNodeObj(uint32_t word0, uint32_t word1) : w0(word0), w1(word1), w2(kNoLink) {}

  static uint32_t kindBits(XmlNodeKind k) { return uint32_t{k} << kKindAt; }
  uint64_t textWord() const { return (uint64_t{w1 & 0xFFFFFF} << 32) | w0; }
  XmlNodeObj* at(int32_t distance) const {
    return reinterpret_cast<XmlNodeObj*>(reinterpret_cast<uintptr_t>(this) +
                                         static_cast<intptr_t>(distance) * 4);
  }
  // Sets a link word of this node to `target`, or keeps it beside the node
  // (setting the flag `beside`) when it is too far.
  void setLink(int32_t& word, unsigned beside, const XmlNodeObj* target) {
    const intptr_t distance = (static_cast<intptr_t>(reinterpret_cast<uintptr_t>(target)) -
                               static_cast<intptr_t>(reinterpret_cast<uintptr_t>(this))) /
                              4;
    if (distance > kLinkBeside && distance <= INT32_MAX) [[likely]] {
      if (word == kLinkBeside) [[unlikely]]
        setFlag(beside, false);
      word = static_cast<int32_t>(distance);
      return;
    }
    word = kLinkBeside;
    setFlag(beside, true);
    keepLinkBeside(this, beside, target);
  }

  // The links kept beside nodes, by the Document (tree/node.cpp).
  static XmlNodeObj* linkBeside(const XmlNodeObj* n, unsigned which);
  static void keepLinkBeside(const XmlNodeObj* n, unsigned which, const XmlNodeObj* target);

  uint32_t w0;
  uint32_t w1;
  int32_t w2;
};

struct XmlElementObj : XmlNodeObj {
  // The indexes a tag can have; kTagBehind marks an element whose tag is in
  // the words behind it.
  static constexpr uint32_t kTagIndexes = 0xFFF;
  static constexpr uint32_t kTagBehind = kTagIndexes;

  XmlNodeObj* last() const {
    const auto word = static_cast<int32_t>(w0);
    if (word == kNoLink) return nullptr;
    if (word == kLinkBeside) [[unlikely]]
      return linkBeside(this, kLastBeside);
    return at(word);
  }
  // The index of the tag, or kTagBehind.
  uint32_t tagIndex() const { return w1 & kTagIndexes; }
  // The tag of an element whose tagIndex() is kTagBehind.
  std::string_view tagBehind() const {
    uint64_t word;
    std::memcpy(&word, this + 1, sizeof word);
    return packed::text(word, kTagTextWidth);
  }
  // Where a table made right after the element is: behind it, at the next
  // 8-byte boundary.
  StringTable* tableBehind() const {
    const auto end =
        reinterpret_cast<uintptr_t>(this + 1) + (tagIndex() == kTagBehind ? sizeof(uint64_t) : 0);
    return reinterpret_cast<StringTable*>((end + 7) & ~uintptr_t{7});
  }

  // A new element in `arena` without children, attributes or client data,
  // with the tag of that index (below kTagIndexes), or with the tag itself
  // behind it (which must live as long as the arena).
  static XmlElementObj* make(Arena& arena, uint32_t tagIndex) {
    return new (arena.allocateWords(sizeof(XmlElementObj))) XmlElementObj(tagIndex);
  }
  static XmlElementObj* make(Arena& arena, std::string_view tag) {
    const uint64_t tagWord = packed::text(arena, tag, kTagTextWidth);
    void* room = arena.allocateWords(sizeof(XmlElementObj) + sizeof(uint64_t));
    auto* e = new (room) XmlElementObj(kTagBehind);
    std::memcpy(static_cast<void*>(e + 1), &tagWord, sizeof tagWord);
    return e;
  }

  // Links a node that is in no child list in after the last child.
  void link(XmlNodeObj* son) {
    if (XmlNodeObj* l = last()) {
      son->setLink(son->w2, kNextBeside, l->next());
      l->setLink(l->w2, kNextBeside, son);
    } else {
      son->setLink(son->w2, kNextBeside, son);
    }
    setLink(reinterpret_cast<int32_t&>(w0), kLastBeside, son);
  }

 private:
  static constexpr unsigned kTagTextWidth = 16;

  explicit XmlElementObj(uint32_t tagIndex)
      : XmlNodeObj(static_cast<uint32_t>(kNoLink), (tagIndex & kTagIndexes) | kindBits(xnElement)) {}
};

// The sizes the tree's memory budget is planned with.
static_assert(sizeof(XmlNodeObj) == 12 && alignof(XmlNodeObj) == 4);
static_assert(sizeof(XmlElementObj) == sizeof(XmlNodeObj));

}  // namespace scrap
