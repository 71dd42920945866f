// The known tag names' codes, looked up in a table built at compile time, and the sets of tags the builder
// treats alike.
#include "html/tags.hpp"

#include <array>

#include "runtime/ascii.hpp"

namespace scrap {
namespace {

// By code; the order is alphabetical except bdi and bdo before basefont, div
// before dir, and html before hr.
constexpr std::string_view kTagNames[kTagCount + 1] = {
    "",           "a",          "abbr",     "acronym", "address",  "applet",  "area",     "article",
    "aside",      "audio",      "b",        "base",    "bdi",      "bdo",     "basefont", "big",
    "blockquote", "body",       "br",       "button",  "canvas",   "caption", "center",   "cite",
    "code",       "col",        "colgroup", "command", "datalist", "dd",      "del",      "details",
    "dfn",        "dialog",     "div",      "dir",     "dl",       "dt",      "em",       "embed",
    "fieldset",   "figcaption", "figure",   "font",    "footer",   "form",    "frame",    "frameset",
    "h1",         "h2",         "h3",       "h4",      "h5",       "h6",      "head",     "header",
    "hgroup",     "html",       "hr",       "i",       "iframe",   "img",     "input",    "ins",
    "isindex",    "kbd",        "keygen",   "label",   "legend",   "li",      "link",     "map",
    "mark",       "menu",       "meta",     "meter",   "nav",      "nobr",    "noframes", "noscript",
    "object",     "ol",         "optgroup", "option",  "output",   "p",       "param",    "pre",
    "progress",   "q",          "rp",       "rt",      "ruby",     "s",       "samp",     "script",
    "section",    "select",     "small",    "source",  "span",     "strike",  "strong",   "style",
    "sub",        "summary",    "sup",      "table",   "tbody",    "td",      "textarea", "tfoot",
    "th",         "thead",      "time",     "title",   "tr",       "track",   "tt",       "u",
    "ul",         "var",        "video",    "wbr",
};

constexpr size_t kLongestTag = 10;  // blockquote, figcaption

// A name of up to ten bytes packed into two words, its length in the top
// byte, so a lookup compares two integers instead of bytes. `fold` turns
// ASCII upper case into lower case on the way.
struct PackedName {
  uint64_t lo = 0, hi = 0;
  constexpr bool operator==(const PackedName&) const = default;
};

constexpr PackedName pack(std::string_view name, bool fold) {
  PackedName k;
  for (size_t i = 0; i < name.size(); ++i) {
    // The cast to unsigned char keeps a byte of 128 or more from sign-extending over the bytes
    // packed above it.
    uint64_t b = static_cast<unsigned char>(fold ? asciiLower(name[i]) : name[i]);
    if (i < 8) {
      k.lo |= b << (8 * i);
    } else {
      k.hi |= b << (8 * (i - 8));
    }
  }
  // The length tells "a" from "a" followed by a zero byte, which would otherwise pack alike. For
  // "hr", `lo` is 0x7268 and the top byte of `hi` is 2.
  k.hi |= static_cast<uint64_t>(name.size()) << 56;
  return k;
}

// The names' slots in a small open-addressing table built at compile time;
// a lookup usually ends at its first slot.
constexpr size_t kSlots = 512;

constexpr size_t slotOf(PackedName k) {
  // Shifting a 64-bit product right by 55 leaves nine bits, 0 to 511, which is exactly the range
  // of kSlots. A change to kSlots needs a matching shift.
  return static_cast<size_t>(((k.lo ^ (k.hi * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull) >> 55);
}

struct Slot {
  PackedName name;
  // 0 marks a free slot, which works because real codes start at 1.
  uint8_t code = 0;
};

constexpr std::array<Slot, kSlots> kSlotTable = [] {
  std::array<Slot, kSlots> slots{};
  for (int code = 1; code <= kTagCount; ++code) {
    PackedName k = pack(kTagNames[code], false);
    size_t i = slotOf(k);
    // On a collision the name moves to the next free slot, wrapping at the end; `lookup` must
    // probe in the same order.
    while (slots[i].code != 0)
      i = (i + 1) & (kSlots - 1);
    slots[i] = {k, static_cast<uint8_t>(code)};
  }
  return slots;
}();

TagCode lookup(PackedName k) {
  for (size_t i = slotOf(k);; i = (i + 1) & (kSlots - 1)) {
    const Slot& slot = kSlotTable[i];
    // With 123 names in 512 slots there are free ones, so the probe for an unknown name ends here.
    if (slot.code == 0) return tagUnknown;
    if (slot.name == k) return static_cast<TagCode>(slot.code);
  }
}

constexpr std::array<bool, kTagCount + 1> kVoid = [] {
  std::array<bool, kTagCount + 1> v{};
  for (TagCode c : {tagArea, tagBase, tagBasefont, tagBr, tagCol, tagFrame, tagHr, tagImg, tagIsindex,
                    tagLink, tagMeta, tagParam, tagSource, tagWbr})
    v[c] = true;
  return v;
}();

// For each open element, the start tags that close it, as a bit set.
struct TagSet {
  // Two words cover codes 0 to 127, enough for kTagCount. tagLi is 69, so it is bit 5 of the
  // second word.
  uint64_t bits[2] = {0, 0};
  constexpr void add(TagCode c) { bits[c / 64] |= uint64_t{1} << (c % 64); }
  constexpr bool has(TagCode c) const { return (bits[c / 64] >> (c % 64)) & 1; }
};

constexpr std::array<TagSet, kTagCount + 1> kImpliedEnds = [] {
  std::array<TagSet, kTagCount + 1> rows{};
  auto row = [&](std::initializer_list<TagCode> open, std::initializer_list<TagCode> closers) {
    for (TagCode o : open)
      for (TagCode c : closers)
        rows[o].add(c);
  };
  // Each call adds every closer to every open tag's row. An open `p` is closed by another `p`, but
  // an open `li` is not, so paragraphs can stand inside list items.
  row({tagP, tagInput, tagOption}, {tagLi, tagP, tagDt, tagDd, tagInput, tagOption});
  row({tagDd, tagDt, tagLi}, {tagLi, tagDt, tagDd, tagInput, tagOption});
  row({tagTd, tagTh}, {tagTr, tagTd, tagTh, tagTfoot, tagThead});
  row({tagTr}, {tagTr});
  row({tagOptgroup}, {tagOption, tagOptgroup});
  return rows;
}();

}  // namespace

std::string_view tagName(TagCode code) {
  return code <= kTagCount ? kTagNames[code] : "";
}

TagCode toHtmlTag(std::string_view name) {
  // This check must come before `pack`: from the sixteenth byte on, a name would run into the
  // length byte, and then shift past the word.
  if (name.empty() || name.size() > kLongestTag) return tagUnknown;
  return lookup(pack(name, false));
}

TagCode htmlTag(std::string_view name) {
  if (name.empty() || name.size() > kLongestTag) return tagUnknown;
  return lookup(pack(name, true));
}

TagCode htmlTag(XmlNode element) {
  // No folding happens here, so the element's tag must already be lower case to be recognised, as
  // the tree builder makes it.
  if (element.clientData() == 0) element.setClientData(toHtmlTag(element.tag()));
  return static_cast<TagCode>(element.clientData());
}

bool isVoidTag(TagCode code) {
  return code <= kTagCount && kVoid[code];
}

bool hasImpliedEnds(TagCode open) {
  // An empty row lets the tree builder skip the implied-end check for every child of that element.
  return open <= kTagCount && (kImpliedEnds[open].bits[0] | kImpliedEnds[open].bits[1]) != 0;
}

bool isImpliedEnd(TagCode open, TagCode start) {
  return open <= kTagCount && kImpliedEnds[open].has(start);
}

}  // namespace scrap
