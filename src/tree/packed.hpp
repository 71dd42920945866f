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

// A node: a text, comment or CDATA node is two words, an element three.
//
// textWord: the text (a packed text, 16-bit length field); for an element the
//   tag (8-bit length field) and the high 8 bits of the child count.
// linkWord: the next sibling (circular; null while in no child list) | kind |
//   flags | client data (8 bits).
//
// What most nodes never need is kept beside the node, by its Document, with a
// flag here saying so: a client data value outside 0..255, an attribute table
// that is not the object right behind its element, a child count from 2^24 on.
struct XmlNodeObj {
 private:
  friend struct XmlElementObj;
  static constexpr unsigned kKindAt = 0, kKindWidth = 3;
  static constexpr unsigned kClientDataAt = 8, kClientDataWidth = 8;
  static constexpr unsigned kTextLengthWidth = 16;
  static constexpr unsigned kTagLengthWidth = 8, kCountHighAt = 8;

 public:
  // Flags: 1 when the thing named is kept beside the node.
  static constexpr unsigned kClientDataSpilled = 3, kAttrsSpilled = 4, kCountSpilled = 5;
  static constexpr unsigned kAttrsBehind = 6;  // the element's table is the object right behind it

  XmlNodeKind k() const { return static_cast<XmlNodeKind>(packed::field(linkWord, kKindAt, kKindWidth)); }
  XmlNodeObj* next() const { return packed::pointer<XmlNodeObj>(linkWord); }
  bool flag(unsigned at) const { return packed::field(linkWord, at, 1) != 0; }
  void setFlag(unsigned at, bool on) { linkWord = packed::withField(linkWord, at, 1, on); }
  // fText of a node that is not an element, fTag of an element.
  std::string_view fText() const { return packed::text(textWord, kTextLengthWidth); }
  std::string_view fTag() const { return packed::text(textWord, kTagLengthWidth); }

  // The length field of an element's tag, and the value it has for a tag of
  // `length` bytes: most elements differ from a wanted tag in it already.
  uint64_t tagLengthField() const { return packed::field(textWord, 0, kTagLengthWidth); }
  static constexpr uint64_t tagLengthFieldFor(size_t length) {
    constexpr uint64_t longest = (uint64_t{1} << kTagLengthWidth) - 1;
    return length < longest ? length : longest;
  }

  // The client data kept in the node: 0 to kClientDataInNode.
  static constexpr int64_t kClientDataInNode = (int64_t{1} << kClientDataWidth) - 1;
  int64_t clientDataInNode() const {
    return static_cast<int64_t>(packed::field(linkWord, kClientDataAt, kClientDataWidth));
  }
  void setClientDataInNode(int64_t value) {
    linkWord = packed::withField(linkWord, kClientDataAt, kClientDataWidth, static_cast<uint64_t>(value));
  }

  // A new node of kind `k` (not an element) in `arena`, in no child list,
  // with client data 0; `text` must live as long as the arena.
  static XmlNodeObj* make(Arena& arena, XmlNodeKind k, std::string_view text) {
    const uint64_t textWord = packed::text(arena, text, kTextLengthWidth);
    return new (arena.allocate(sizeof(XmlNodeObj))) XmlNodeObj(textWord, kindWord(k));
  }

 private:
  XmlNodeObj(uint64_t text, uint64_t link) : textWord(text), linkWord(link) {}

  static uint64_t kindWord(XmlNodeKind k) { return packed::withField(0, kKindAt, kKindWidth, k); }

  uint64_t textWord;
  uint64_t linkWord;
};

struct XmlElementObj : XmlNodeObj {
  // Larger counts are kept beside the node.
  static constexpr uint32_t kCountInNode = (uint32_t{1} << 24) - 1;

  XmlNodeObj* last() const { return packed::pointer<XmlNodeObj>(lastWord); }
  // The table right behind the element, when the flag says it is there.
  StringTable* tableBehind() const {
    return reinterpret_cast<StringTable*>(const_cast<XmlElementObj*>(this) + 1);
  }
  uint32_t countInNode() const {
    return static_cast<uint32_t>(packed::field(textWord, kCountHighAt, 8) << 16 |
                                 packed::field(lastWord, 0, 16));
  }

  // A new element with the tag `tag` (which must live as long as the arena)
  // in `arena`, without children, attributes or client data.
  static XmlElementObj* make(Arena& arena, std::string_view tag) {
    const uint64_t tagWord = packed::text(arena, tag, kTagLengthWidth);
    return new (arena.allocate(sizeof(XmlElementObj))) XmlElementObj(tagWord, kindWord(xnElement));
  }

  // Links a node that is in no child list in after the last child. The count
  // is the caller's (`countOneMore`).
  void link(XmlNodeObj* son) {
    // The links share their words with other fields: an address that does
    // not fit the pointer bits would corrupt them, so it is refused.
    const uint64_t bits = packed::addressBits(son);
    constexpr uint64_t mask = packed::kPointerMask;
    if (XmlNodeObj* l = last()) {
      son->linkWord |= l->linkWord & mask;
      l->linkWord = (l->linkWord & ~mask) | bits;
    } else {
      son->linkWord |= bits;
    }
    lastWord = (lastWord & ~mask) | bits;
  }

  // Counts one more child in the node; false, changing nothing, when the
  // count in the node is kCountInNode already.
  bool countOneMore() {
    // Carried from the low 16 bits (in lastWord) to the high 8 (in textWord).
    if (packed::field(lastWord, 0, 16) != 0xFFFF) [[likely]] {
      lastWord += uint64_t{1} << packed::kPointerBits;
      return true;
    }
    const uint64_t high = packed::field(textWord, kCountHighAt, 8);
    if (high == 0xFF) return false;
    lastWord = packed::withField(lastWord, 0, 16, 0);
    textWord = packed::withField(textWord, kCountHighAt, 8, high + 1);
    return true;
  }

 private:
  XmlElementObj(uint64_t tag, uint64_t link) : XmlNodeObj(tag, link), lastWord(0) {}

  // The last child, or null (last->next is the first child) | low 16 bits of the count.
  uint64_t lastWord;
};

// The sizes the tree's memory budget is planned with.
static_assert(sizeof(void*) != 8 || sizeof(XmlNodeObj) == 16);
static_assert(sizeof(void*) != 8 || sizeof(XmlElementObj) == 24);
// A table allocated right after its element (arena objects are 8-byte
// aligned) is the one right behind it.
static_assert(sizeof(XmlElementObj) % 8 == 0);

}  // namespace scrap
