// The markup writer: elements, texts and attributes into a MarkupBuffer.
#include "tree/serialize.hpp"

#include <algorithm>
#include <cstdint>

#include "runtime/byte_scan.hpp"
#include "runtime/frames.hpp"

namespace scrap {

void MarkupBuffer::spillHeld() {
  if (size_ > 0) spill_(context_, view());
  size_ = 0;
  spilled_ = true;
}

void MarkupBuffer::appendSlowly(const char* p, size_t n) {
  // A piece too long for the buffer goes on as it is, without a copy.
  if (spill_ && n >= limit_ && size_ + n > limit_) {
    spillHeld();
    return spill_(context_, {p, n});
  }
  makeRoom(n);
  memcpy(data_ + size_, p, n);
  size_ += n;
}

void MarkupBuffer::makeRoom(size_t n) {
  if (spill_ && size_ + n > limit_) spillHeld();
  if (capacity_ - size_ < n) {
    const size_t capacity = std::max({2 * capacity_, size_ + n, size_t{256}});
    char* grown = new char[capacity];
    if (size_ > 0) memcpy(grown, data_, size_);
    if (capacity_ > 0) delete[] data_;
    data_ = grown;
    capacity_ = capacity;
  }
}

namespace {

// The first byte from `p` on that needs an entity, or `end`. Most texts and
// attribute values need none, so whole blocks are passed over first.
template <bool apostrophe>
const char* findEscaped(const char* p, const char* end) {
  return findStop < apostrophe ? kTextEscapes : kAttrEscapes > (p, end);
}

// Copies runs of plain bytes in one piece and replaces the bytes that need an
// entity; `apostrophe` says whether ' is one of them.
// The entity of a byte that findEscaped stopped at.
constexpr std::string_view entityOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return "&apos;";
  }
}

template <bool apostrophe>
void escapeInto(MarkupBuffer& result, std::string_view s) {
  const char* const end = s.data() + s.size();
  const char* runStart = s.data();
  for (const char* hit; (hit = findEscaped<apostrophe>(runStart, end)) != end; runStart = hit + 1) {
    result.append(runStart, static_cast<size_t>(hit - runStart));
    result.append(entityOf(*hit));
  }
  result.append(runStart, static_cast<size_t>(end - runStart));
}

// The longest entity, the most one byte of text becomes.
constexpr size_t kLongestEntity = 6;

// The same into room reserved for the worst case; returns the end.
template <bool apostrophe>
char* escapeInPlace(char* out, std::string_view s) {
  if (s.empty()) return out;  // whose bytes may be no address at all
  const char* const end = s.data() + s.size();
  const char* runStart = s.data();
  for (const char* hit; (hit = findEscaped<apostrophe>(runStart, end)) != end; runStart = hit + 1) {
    memcpy(out, runStart, static_cast<size_t>(hit - runStart));
    out += hit - runStart;
    const std::string_view entity = entityOf(*hit);
    memcpy(out, entity.data(), entity.size());
    out += entity.size();
  }
  memcpy(out, runStart, static_cast<size_t>(end - runStart));
  return out + (end - runStart);
}

// Text escaped, in place when its worst case is small.
template <bool apostrophe>
void addEscapedText(MarkupBuffer& result, std::string_view s) {
  if (s.size() > MarkupBuffer::kMostRoom / kLongestEntity) return escapeInto<apostrophe>(result, s);
  result.commit(escapeInPlace<apostrophe>(result.room(s.size() * kLongestEntity), s));
}

bool isTextKind(XmlNodeKind k) {
  return k == xnText || k == xnVerbatimText;
}

void writeIndent(MarkupBuffer& result, int indent, bool addNewLines) {
  static constexpr char kBlanks[] = "                                                                ";
  if (addNewLines) result.push('\n');
  for (auto left = static_cast<size_t>(indent > 0 ? indent : 0); left > 0;) {
    const size_t n = std::min(left, sizeof kBlanks - 1);
    result.append(kBlanks, n);
    left -= n;
  }
}

void addElement(MarkupBuffer& result, XmlNode n, int indent, int indWidth, bool addNewLines,
                bool lastNodeIsText) {
  if (indent > 0 && !lastNodeIsText) writeIndent(result, indent, addNewLines);
  bool mixed = false;
  for (XmlNode child : n.children()) {
    XmlNodeKind k = child.kind();
    if (k == xnText || k == xnVerbatimText || k == xnEntity) {
      mixed = true;
      break;
    }
  }
  const bool childNewLines = addNewLines && !mixed;
  const std::string_view tag = n.tag();
  result.push('<');
  result.append(tag);
  if (const StringTable* attrs = n.attrs()) {
    for (auto [key, value] : *attrs) {
      const size_t worst = key.size() + value.size() * kLongestEntity + 4;
      if (worst > MarkupBuffer::kMostRoom) [[unlikely]] {
        result.push(' ');
        result.append(key);
        result.append("=\"", 2);
        escapeInto<false>(result, value);
        result.push('"');
        continue;
      }
      // An attribute of ordinary size is written in place in one piece.
      char* out = result.room(worst);
      *out++ = ' ';
      if (!key.empty()) memcpy(out, key.data(), key.size());
      out += key.size();
      *out++ = '=';
      *out++ = '"';
      out = escapeInPlace<false>(out, value);
      *out++ = '"';
      result.commit(out);
    }
  }
  if (n.children().begin() == n.children().end()) {
    result.append(" />", 3);
    return;
  }
  const int childIndent = mixed ? indent : indent + indWidth;
  result.push('>');
  bool previousIsText = false;
  for (XmlNode child : n.children()) {
    addImpl(result, child, childIndent, indWidth, childNewLines, previousIsText);
    previousIsText = isTextKind(child.kind());
  }
  if (!mixed) writeIndent(result, indent, childNewLines);
  result.append("</", 2);
  result.append(tag);
  result.push('>');
}

// A MarkupBuffer's bytes appended to a string, for the string forms.
template <class Write>
void intoString(std::string& out, Write write) {
  MarkupBuffer buffer;
  write(buffer);
  out.append(buffer.view());
}

}  // namespace

void addEscaped(std::string& result, std::string_view s) {
  intoString(result, [&](MarkupBuffer& b) { escapeInto<true>(b, s); });
}

void addEscapedAttr(std::string& result, std::string_view s) {
  intoString(result, [&](MarkupBuffer& b) { escapeInto<false>(b, s); });
}

void addIndent(std::string& result, int indent, bool addNewLines) {
  intoString(result, [&](MarkupBuffer& b) { writeIndent(b, indent, addNewLines); });
}

void addImpl(MarkupBuffer& result, XmlNode n, int indent, int indWidth, bool addNewLines, bool lastNodeIsText,
             CallSite site) {
  if (!n) return;
  switch (n.kind()) {
    case xnText:
      addEscapedText<true>(result, n.text());
      return;
    case xnVerbatimText:
      result.append(n.text());
      return;
    case xnComment:
      result.append("<!-- ", 5);
      escapeInto<true>(result, n.text());
      result.append(" -->", 4);
      return;
    case xnCData:
      result.append("<![CDATA[", 9);
      result.append(n.text());
      result.append("]]>", 3);
      return;
    case xnEntity:
      result.push('&');
      result.append(n.text());
      result.push(';');
      return;
    case xnElement: {
      // Only elements recurse; the frame makes a tree deeper than the
      // call-depth limit end with the depth report.
      SCRAP_FRAME("addImpl", site);
      addElement(result, n, indent, indWidth, addNewLines, lastNodeIsText);
      return;
    }
  }
}

void addImpl(std::string& result, XmlNode n, int indent, int indWidth, bool addNewLines, bool lastNodeIsText,
             CallSite site) {
  intoString(result,
             [&](MarkupBuffer& b) { addImpl(b, n, indent, indWidth, addNewLines, lastNodeIsText, site); });
}

void addToString(MarkupBuffer& out, XmlNode n, CallSite site) {
  SCRAP_FRAME("toString", site);
  addImpl(out, n, 0, 2, true, false);
}

void addToString(std::string& out, XmlNode n, CallSite site) {
  intoString(out, [&](MarkupBuffer& b) { addToString(b, n, site); });
}

std::string toString(XmlNode n, CallSite site) {
  std::string out;
  addToString(out, n, site);
  return out;
}

}  // namespace scrap
