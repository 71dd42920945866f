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

// A node is two words, whatever its kind.
//
// dataWord: for a text, comment or CDATA node its text (a packed text,
//   16-bit length field); for an element its last child (null when it has
//   none; last->next is the first child) | the index of its tag among the
//   tags of its Document (16 bits).
// linkWord: the next sibling (circular; null while in no child list) | kind |
//   flags | client data (8 bits).
//
// An element whose tag has no index (a Document indexes a few thousand
// tags) keeps its tag as a packed text in a third word. Elements do not
// count their children: the list is walked for that. What most nodes never
// need is kept beside the node, by its Document, with a flag here saying so:
// a client data value outside 0..255, an attribute table that is not the
// object right behind its element.
struct XmlNodeObj {
 private:
  friend struct XmlElementObj;
  static constexpr unsigned kKindAt = 0, kKindWidth = 3;
  static constexpr unsigned kClientDataAt = 8, kClientDataWidth = 8;
  static constexpr unsigned kTextLengthWidth = 16;

 public:
  // Flags: 1 when the thing named is kept beside the node.
  static constexpr unsigned kClientDataSpilled = 3, kAttrsSpilled = 4;
  static constexpr unsigned kAttrsBehind = 6;  // the element's table is the object right behind it

  XmlNodeKind k() const { return static_cast<XmlNodeKind>(packed::field(linkWord, kKindAt, kKindWidth)); }
  XmlNodeObj* next() const { return packed::pointer<XmlNodeObj>(linkWord); }
  bool flag(unsigned at) const { return packed::field(linkWord, at, 1) != 0; }
  void setFlag(unsigned at, bool on) { linkWord = packed::withField(linkWord, at, 1, on); }
  // fText of a node that is not an element.
  std::string_view fText() const { return packed::text(dataWord, kTextLengthWidth); }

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
  XmlNodeObj(uint64_t data, uint64_t link) : dataWord(data), linkWord(link) {}

  static uint64_t kindWord(XmlNodeKind k) { return packed::withField(0, kKindAt, kKindWidth, k); }

  uint64_t dataWord;
  uint64_t linkWord;
};

struct XmlElementObj : XmlNodeObj {
  // The indexes a tag can have; kTagBehind marks an element whose tag is in
  // the word behind it.
  static constexpr uint32_t kTagIndexes = 0xFFFF;
  static constexpr uint32_t kTagBehind = kTagIndexes;

  XmlNodeObj* last() const { return packed::pointer<XmlNodeObj>(dataWord); }
  // The index of the tag, or kTagBehind.
  uint32_t tagIndex() const { return static_cast<uint32_t>(packed::field(dataWord, 0, kTagIndexWidth)); }
  // The tag of an element whose tagIndex() is kTagBehind.
  std::string_view tagBehind() const { return packed::text(words()[2], kTextLengthWidth); }
  // The table right behind the element, when the flag says it is there.
  StringTable* tableBehind() const {
    return reinterpret_cast<StringTable*>(const_cast<uint64_t*>(words()) +
                                          (tagIndex() == kTagBehind ? 3 : 2));
  }

  // A new element in `arena` without children, attributes or client data,
  // with the tag of that index (below kTagIndexes), or with the tag itself
  // behind it (which must live as long as the arena).
  static XmlElementObj* make(Arena& arena, uint32_t tagIndex) {
    const uint64_t data = packed::withField(0, 0, kTagIndexWidth, tagIndex);
    return new (arena.allocate(sizeof(XmlElementObj))) XmlElementObj(data, kindWord(xnElement));
  }
  static XmlElementObj* make(Arena& arena, std::string_view tag) {
    const uint64_t tagWord = packed::text(arena, tag, kTextLengthWidth);
    const uint64_t data = packed::withField(0, 0, kTagIndexWidth, kTagBehind);
    void* room = arena.allocate(sizeof(XmlElementObj) + sizeof(uint64_t));
    auto* e = new (room) XmlElementObj(data, kindWord(xnElement));
    const_cast<uint64_t*>(e->words())[2] = tagWord;
    return e;
  }

  // Links a node that is in no child list in after the last child.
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
    dataWord = (dataWord & ~mask) | bits;
  }

 private:
  static constexpr unsigned kTagIndexWidth = 16;

  XmlElementObj(uint64_t data, uint64_t link) : XmlNodeObj(data, link) {}
  const uint64_t* words() const { return reinterpret_cast<const uint64_t*>(this); }
};

// The sizes the tree's memory budget is planned with.
static_assert(sizeof(void*) != 8 || sizeof(XmlNodeObj) == 16);
static_assert(sizeof(XmlElementObj) == sizeof(XmlNodeObj));
// A table allocated right after its element (arena objects are 8-byte
// aligned) is the one right behind it.
static_assert(sizeof(XmlElementObj) % 8 == 0);

}  // namespace scrap
