#include "scrap.hpp"

#include <charconv>
#include <cstring>

#include "runtime/frames.hpp"
#include "runtime/stdio.hpp"
#include "tree/find_all.hpp"
#include "tree/nested_search.hpp"
#include "tree/serialize.hpp"

namespace scrap {

std::vector<Descriptor> builtinDescriptors() {
  return {
      {"alink", "a", "div", "", "href"},
      {"key_and_string_search", "a", "div", "a", "href"},
      {"anotherlin", "a", "div", "", "href"},
      // Names nothing an ordinary page holds; it stays in the list as it is.
      {"anotherlin", "sdfga", "didfgv", "", "hdsfgref"},
  };
}

void addQuoted(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case 0x07:
        out += "\\a";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0B:
        out += "\\v";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      case 0x1B:
        out += "\\e";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c >= 0x20 && c != 0x7F) {
          out += ch;
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
    }
  }
  out += '"';
}

std::string toString(const Descriptor& d) {
  std::string out = "(name: ";
  addQuoted(out, d.name);
  out += ", html_tag: ";
  addQuoted(out, d.html_tag);
  out += ", html_context_tag: ";
  addQuoted(out, d.html_context_tag);
  out += ", contains_string: ";
  addQuoted(out, d.contains_string);
  out += ", attrs: ";
  addQuoted(out, d.attrs);
  out += ')';
  return out;
}

std::string toString(const std::vector<Descriptor>& list) {
  std::string out = "@[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    out += toString(list[i]);
  }
  out += ']';
  return out;
}

std::string toString(const Entry& entry) {
  return "(desc: " + toString(entry.desc) + ")";
}

namespace {

// The frames the single walk leaves free below the deepest level it takes on:
// findAll's own frames on top of the levels, and room to spare, so a tree the
// walk takes is one findAll would have walked within the call-depth limit.
constexpr size_t kSearchFrameMargin = 16;

// A byte-wise substring test; memmem stays linear on long texts.
bool contains(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  if (text.size() < part.size()) return false;
  return memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

}  // namespace

void getEntryFromHtml(const Entry& entry, XmlNode tree, FILE* out, CallSite site) {
  SCRAP_FRAME("getEntryFromHtml", site);
  // One set of buffers for the whole report: a page may hold a million
  // links, and each line should cost little more than its write.
  std::string markup;
  std::string inner;
  auto report = [&](const Descriptor& d, const StringTable::HashedKey& attr, XmlNode candidate) {
    // The markup is made at most once per candidate, and only when a line
    // prints it.
    bool haveMarkup = false;
    auto markupOf = [&]() -> std::string_view {
      if (!haveMarkup) {
        markup.clear();
        addToString(markup, candidate);
        haveMarkup = true;
      }
      return markup;
    };
    if (!d.attrs.empty()) {
      const StringTable* attrs = candidate.attrs();
      if (attrs && attrs->hasKey(attr)) {
        echoBinSafe(out, {"found key [", d.attrs, "] in : ", markupOf()});
        if (!d.contains_string.empty()) {
          inner.clear();
          addInnerText(inner, candidate);
          echoBinSafe(out, {" and string(innerText): ", inner});
          if (contains(inner, d.contains_string)) echoBinSafe(out, {"PATTERN MATCH"});
        }
      }
    }
    if (!d.contains_string.empty()) echoBinSafe(out, {"found string: ", markupOf()});
  };

  // The walk for one descriptor serves the next ones with the same two tags
  // (the built-in list asks three times for a inside div).
  NestedMatches matches;
  bool matchesComplete = false;
  std::string_view matchedContextTag, matchedTag;
  // The single walk keeps to trees that findAll's recursion could walk
  // within the call-depth limit from here, with room to spare; deeper trees
  // take findAll itself, so they end as findAll ends on them.
  const size_t depth = static_cast<size_t>(frames::top->depth);
  const size_t maxDepth =
      depth + kSearchFrameMargin < kMaxCallDepth ? kMaxCallDepth - depth - kSearchFrameMargin : 0;
  std::vector<XmlNode> contexts;
  std::vector<XmlNode> candidates;
  for (size_t index = 0; index < entry.desc.size(); ++index) {
    const Descriptor& d = entry.desc[index];
    // Each descriptor's lines go out when its search ends.
    if (index > 0) flushOutput(out);
    char digits[24];
    char* digitsEnd = std::to_chars(digits, digits + sizeof digits, index).ptr;
    echoBinSafe(out,
                {"descriptor ", std::string_view(digits, digitsEnd - digits), " content: ", toString(d)});

    // A page of only text or only a comment has a root of that kind, and
    // such a root holds no elements.
    if (!tree || tree.kind() != xnElement) continue;
    const StringTable::HashedKey attr(d.attrs);
    if (index == 0 || matchedContextTag != d.html_context_tag || matchedTag != d.html_tag) {
      matchesComplete = matches.find(tree, d.html_context_tag, d.html_tag, maxDepth);
      matchedContextTag = d.html_context_tag;
      matchedTag = d.html_tag;
    }
    if (matchesComplete) {
      for (size_t context = 0; context < matches.contextCount(); ++context)
        for (XmlNode candidate : matches.within(context))
          report(d, attr, candidate);
      continue;
    }
    contexts.clear();
    findAll(tree, d.html_context_tag, contexts);
    for (XmlNode context : contexts) {
      candidates.clear();
      findAll(context, d.html_tag, candidates);
      for (XmlNode candidate : candidates)
        report(d, attr, candidate);
    }
  }
  flushOutput(out);
}

}  // namespace scrap
