// The built-in descriptors, their text form, and the search that writes what it finds.
#include "search/search.hpp"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"
#include "runtime/line_output.hpp"
#include "runtime/stdio.hpp"
#include "search/markup_window.hpp"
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
          out += kUpperHexDigits[c >> 4];
          out += kUpperHexDigits[c & 15];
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

// Adds to a line too long to hold in one piece: on standard output to the
// open line of its line buffer, which the line's last piece ends; on another
// stream through the stream's buffer, which the last piece (echoBinSafe)
// sends on before it. A reader that has gone drops it as it drops every
// later line; any other failure is the IOError echoBinSafe would raise.
void writeLineStart(FILE* out, std::string_view bytes) {
  if (out == stdout) return standardOutput().append(bytes);
  if (ferror_unlocked(out)) return;
  errno = 0;
  fwrite_unlocked(bytes.data(), 1, bytes.size(), out);
  if (!ferror_unlocked(out)) return;
  const int code = errno != 0 ? errno : EIO;
  if (code == EPIPE) return;
  clearerr_unlocked(out);
  raise(IOError(osErrorMsg(code)));
}

// The markup of the element being reported, made once for all the lines
// that show it. An element whose markup passes kHeldMarkup bytes is handed
// on as it is made, behind the line's first piece, and made again for a
// later line: a page may be one element of many megabytes.
class ReportedMarkup {
 public:
  explicit ReportedMarkup(FILE* out) : out_(out) { buffer_.setSpill(kHeldMarkup, spill, this); }

  void reset(XmlNode element) {
    element_ = element;
    made_ = false;
  }
  // The markup made and held whole, for the lines of this element.
  bool made() const { return made_; }
  std::string_view text() const { return buffer_.view(); }
  // The line `prefix` + markup.
  void printLine(std::string_view prefix) {
    if (!made_) {
      prefix_ = prefix;
      prefixWritten_ = false;
      buffer_.clear();
      addToString(buffer_, element_);
      if (buffer_.spilled()) {
        if (out_ != stdout) return echoBinSafe(out_, {buffer_.view()});
        standardOutput().append(buffer_.view());
        standardOutput().endLine();
        return;
      }
      made_ = true;
    }
    echoBinSafe(out_, {prefix, buffer_.view()});
  }

 private:
  static constexpr size_t kHeldMarkup = size_t{256} << 10;
  static void spill(void* context, std::string_view bytes) {
    auto* self = static_cast<ReportedMarkup*>(context);
    if (!self->prefixWritten_) writeLineStart(self->out_, self->prefix_);
    self->prefixWritten_ = true;
    writeLineStart(self->out_, bytes);
  }

  FILE* out_;
  MarkupBuffer buffer_;
  XmlNode element_;
  bool made_ = false;
  std::string_view prefix_;
  bool prefixWritten_ = false;
};

// The place of an element no other line of the search shows.
constexpr size_t kNoPlace = SIZE_MAX;
// What the window between the slices of one search holds at most.
constexpr size_t kWindowBytes = size_t{256} << 10;

}  // namespace

void getEntryFromHtml(const Entry& entry, XmlNode tree, FILE* out, CallSite site) {
  SCRAP_FRAME("getEntryFromHtml", site);
  // One set of buffers for the whole report: a page may hold a million
  // links, and each line should cost little more than its write.
  ReportedMarkup markup(out);
  std::string inner;
  std::string keyPrefix;
  MarkupWindow window(kWindowBytes);
  auto report = [&](const Descriptor& d, const StringTable::HashedKey& attr, XmlNode candidate,
                    size_t place) {
    // An element of a context around this one: its lines again.
    if (const MarkupWindow::Held* held = place == kNoPlace ? nullptr : window.find(place)) {
      const std::string_view innerPrefix = " and string(innerText): ", foundPrefix = "found string: ";
      if (d.contains_string.empty()) {
        if (held->keyed) echoBinSafe(out, {keyPrefix, held->text});
      } else if (!held->keyed) {
        echoBinSafe(out, {foundPrefix, held->text});
      } else if (held->matched) {
        echoBinSafeLines(out, {{keyPrefix, held->text},
                               {innerPrefix, held->inner},
                               {"PATTERN MATCH"},
                               {foundPrefix, held->text}});
      } else {
        echoBinSafeLines(out,
                         {{keyPrefix, held->text}, {innerPrefix, held->inner}, {foundPrefix, held->text}});
      }
      return;
    }
    markup.reset(candidate);
    bool keyed = false, matched = false;
    inner.clear();
    if (!d.attrs.empty()) {
      const StringTable* attrs = candidate.attrs();
      if (attrs && attrs->hasKey(attr)) {
        keyed = true;
        markup.printLine(keyPrefix);
        if (!d.contains_string.empty()) {
          addInnerText(inner, candidate);
          echoBinSafe(out, {" and string(innerText): ", inner});
          matched = contains(inner, d.contains_string);
          if (matched) echoBinSafe(out, {"PATTERN MATCH"});
        }
      }
    }
    if (!d.contains_string.empty()) markup.printLine("found string: ");
    if (place != kNoPlace && markup.made()) window.keep({place, markup.text(), inner, keyed, matched});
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
    keyPrefix = "found key [" + d.attrs + "] in : ";
    if (index == 0 || matchedContextTag != d.html_context_tag || matchedTag != d.html_tag) {
      matchesComplete = matches.find(tree, d.html_context_tag, d.html_tag, maxDepth);
      matchedContextTag = d.html_context_tag;
      matchedTag = d.html_tag;
    }
    window.clear();
    if (matchesComplete) {
      for (NestedMatches::Slice slice : matches.contexts()) {
        window.dropBefore(slice.first());
        size_t place = slice.first();
        for (XmlNode candidate : slice)
          report(d, attr, candidate, place++);
      }
      continue;
    }
    contexts.clear();
    findAll(tree, d.html_context_tag, contexts);
    for (XmlNode context : contexts) {
      candidates.clear();
      findAll(context, d.html_tag, candidates);
      // Without the single walk's places no two lines share a text.
      for (XmlNode candidate : candidates)
        report(d, attr, candidate, kNoPlace);
    }
  }
  flushOutput(out);
}

}  // namespace scrap
