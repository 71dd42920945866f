// Builds the tree of arbitrary bytes and runs the element search over it,
// into an in-memory stream, comparing the report with one made by a plain
// walk written from the search's rules (toString and innerText per element,
// no buffers kept between lines). Input that starts with "#" names a fifth
// descriptor on its first line, "#tag|context|attribute|text", so the
// fuzzer reaches tags, attributes and texts the built-in four never name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "html/builder.hpp"
#include "runtime/stdio.hpp"
#include "search/search.hpp"
#include "tree/serialize.hpp"

using namespace scrap;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The first line "#a|b|c|d" as a descriptor; the page is what follows it.
Descriptor descriptorLine(std::string_view& input) {
  size_t end = input.find('\n');
  std::string_view line = input.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  std::string fields[4];
  for (size_t i = 0, at = 0; i < 4 && at <= line.size(); ++i) {
    size_t bar = std::min(line.find('|', at), line.size());
    fields[i] = line.substr(at, bar - at);
    at = bar + 1;
  }
  return {"fuzzed", fields[0], fields[1], fields[3], fields[2]};
}

// Elements with the tag strictly below `n`, in document order.
void below(XmlNode n, std::string_view tag, std::vector<XmlNode>& out) {
  for (XmlNode c : n.children()) {
    if (c.kind() != xnElement) continue;
    if (c.tag() == tag) out.push_back(c);
    below(c, tag, out);
  }
}

std::string referenceReport(const Entry& entry, XmlNode root) {
  std::string out;
  for (size_t i = 0; i < entry.desc.size(); ++i) {
    const Descriptor& d = entry.desc[i];
    out += "descriptor " + std::to_string(i) + " content: " + toString(d) + "\n";
    std::vector<XmlNode> contexts;
    if (root.kind() == xnElement) below(root, d.html_context_tag, contexts);
    for (XmlNode context : contexts) {
      std::vector<XmlNode> candidates;
      below(context, d.html_tag, candidates);
      for (XmlNode candidate : candidates) {
        const StringTable* attrs = candidate.attrs();
        if (!d.attrs.empty() && attrs && attrs->hasKey(d.attrs)) {
          out += "found key [" + d.attrs + "] in : " + toString(candidate) + "\n";
          if (!d.contains_string.empty()) {
            std::string inner = innerText(candidate);
            out += " and string(innerText): " + inner + "\n";
            if (inner.find(d.contains_string) != std::string::npos) out += "PATTERN MATCH\n";
          }
        }
        if (!d.contains_string.empty()) out += "found string: " + toString(candidate) + "\n";
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Each start tag can open one level of nesting; past the call-depth limit
  // the process ends with the depth report, which is not what is fuzzed here.
  size_t opens = 0;
  for (char c : input)
    opens += c == '<';
  if (opens > 900) return 0;

  Entry entry;
  entry.desc = builtinDescriptors();
  if (input.starts_with('#')) entry.desc.push_back(descriptorLine(input));
  Document doc{std::string(input)};
  XmlNode root = parseHtml(doc);
  check(static_cast<bool>(root));

  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  check(out != nullptr);
  getEntryFromHtml(entry, root, out);
  std::fclose(out);
  std::string report(text, length);
  std::free(text);
  check(report == referenceReport(entry, root));
  return 0;
}
