/*
 * Turns a node and everything below it into markup by appending to one caller-owned string.
 * addImpl picks the output form by kind and hands elements to addElement, which calls addImpl
 * again for each child, so the two recurse together down the tree. Indentation, the line-feed
 * switch and whether the previous sibling was text travel down as arguments, and no state outlives
 * a call.
 */
#include "tree/serialize.hpp"

#include <cstdint>

#include "runtime/byte_scan.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

// The first byte from `p` on that needs an entity, or `end`. Most texts and
// attribute values need none, so whole blocks are passed over first.
template <bool apostrophe>
const char* findEscaped(const char* p, const char* end) {
  return findStop < apostrophe ? kTextEscapes : kAttrEscapes > (p, end);
}

// Copies runs of plain bytes in one piece and replaces the bytes that need an
// entity; `apostrophe` says whether ' is one of them.
template <bool apostrophe>
void escapeInto(std::string& result, std::string_view s) {
  const char* const end = s.data() + s.size();
  const char* runStart = s.data();
  // For "a&b" the hit is the &: "a" is appended, then "&amp;", and the scan resumes at "b", which
  // the append after the loop writes. A text without hits is written by that last append alone.
  for (const char* hit; (hit = findEscaped<apostrophe>(runStart, end)) != end; runStart = hit + 1) {
    std::string_view entity;
    switch (*hit) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      // The apostrophe lands here, so a further byte added to the scanned sets needs its own case
      // or it would come out as &apos;.
      default:
        entity = "&apos;";
        break;
    }
    result.append(runStart, static_cast<size_t>(hit - runStart));
    result += entity;
  }
  result.append(runStart, static_cast<size_t>(end - runStart));
}

bool isTextKind(XmlNodeKind k) {
  return k == xnText || k == xnVerbatimText;
}

void addElement(std::string& result, XmlNode n, int indent, int indWidth, bool addNewLines,
                bool lastNodeIsText) {
  if (indent > 0 && !lastNodeIsText) addIndent(result, indent, addNewLines);
  bool mixed = false;
  // Only direct children decide this, and it must be known before the first child is written.
  for (XmlNode child : n.children()) {
    XmlNodeKind k = child.kind();
    if (k == xnText || k == xnVerbatimText || k == xnEntity) {
      mixed = true;
      break;
    }
  }
  // Once off, line feeds stay off for the whole subtree, since each level can only pass on false.
  const bool childNewLines = addNewLines && !mixed;
  const std::string_view tag = n.tag();
  result += '<';
  result += tag;
  if (const StringTable* attrs = n.attrs()) {
    for (auto [key, value] : *attrs) {
      result += ' ';
      result += key;
      result += "=\"";
      addEscapedAttr(result, value);
      result += '"';
    }
  }
  if (n.children().begin() == n.children().end()) {
    result += " />";
    return;
  }
  const int childIndent = mixed ? indent : indent + indWidth;
  result += '>';
  bool previousIsText = false;
  for (XmlNode child : n.children()) {
    addImpl(result, child, childIndent, indWidth, childNewLines, previousIsText);
    previousIsText = isTextKind(child.kind());
  }
  // An element a holding an empty b, written from indentation 0 with step 2, gives <a>, a line
  // feed, two blanks, <b />, a line feed and </a>.
  if (!mixed) addIndent(result, indent, childNewLines);
  result += "</";
  result += tag;
  result += '>';
}

}  // namespace

void addEscaped(std::string& result, std::string_view s) {
  escapeInto<true>(result, s);
}

void addEscapedAttr(std::string& result, std::string_view s) {
  escapeInto<false>(result, s);
}

void addIndent(std::string& result, int indent, bool addNewLines) {
  if (addNewLines) result += '\n';
  // The check also keeps a negative indent from turning into a huge size_t.
  if (indent > 0) result.append(static_cast<size_t>(indent), ' ');
}

void addImpl(std::string& result, XmlNode n, int indent, int indWidth, bool addNewLines, bool lastNodeIsText,
             CallSite site) {
  if (!n) return;
  switch (n.kind()) {
    case xnText:
      addEscaped(result, n.text());
      return;
    case xnVerbatimText:
      result += n.text();
      return;
    case xnComment:
      result += "<!-- ";
      // Escaping turns --> inside the text into --&gt;, so it cannot end the comment early.
      addEscaped(result, n.text());
      result += " -->";
      return;
    case xnCData:
      result += "<![CDATA[";
      result += n.text();
      result += "]]>";
      return;
    case xnEntity:
      result += '&';
      result += n.text();
      result += ';';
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

void addToString(std::string& out, XmlNode n, CallSite site) {
  SCRAP_FRAME("toString", site);
  addImpl(out, n, 0, 2, true, false);
}

std::string toString(XmlNode n, CallSite site) {
  std::string out;
  addToString(out, n, site);
  return out;
}

}  // namespace scrap
