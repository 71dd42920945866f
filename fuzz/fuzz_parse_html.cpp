// Builds the tree of arbitrary bytes with parseHtml (keeping its messages),
// then walks every node and prints the tree back out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "html/builder.hpp"
#include "html/tags.hpp"
#if __has_include("tree/serialize.hpp")
#include "tree/serialize.hpp"
#define SCRAP_FUZZ_SERIALIZE 1
#endif

using namespace scrap;

namespace {

// A plain text form of the tree, touching every byte of it. Every element's
// cached tag code must be its tag's.
void shape(std::string& out, XmlNode n) {
  out += static_cast<char>('0' + n.kind());
  if (n.kind() != xnElement) {
    out += n.text();
    return;
  }
  if (htmlTag(n) != toHtmlTag(n.tag())) abort();
  out += n.tag();
  if (StringTable* attrs = n.attrs()) {
    for (auto [key, value] : *attrs) {
      out += key;
      out += '=';
      out += value;
    }
  }
  out += '(';
  for (XmlNode c : n.children())
    shape(out, c);
  out += ')';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each start tag can open one level of nesting; past the call-depth limit
  // the process ends with the depth report, which is not what is fuzzed here.
  size_t opens = 0;
  for (size_t i = 0; i < size; ++i)
    opens += data[i] == '<';
  if (opens > 900) return 0;

  Document doc(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> errors;
  XmlNode root = parseHtml(doc, kDefaultHtmlFileName, errors);
  if (!root) abort();
  std::string full;
  shape(full, root);
  for (const std::string& e : errors)
    if (e.rfind("unknown_html_doc(", 0) != 0) abort();

  // Without an error list the builder skips the messages, nothing else.
  Document again(std::string(reinterpret_cast<const char*>(data), size));
  std::string quiet;
  shape(quiet, parseHtml(again));
  if (quiet != full) abort();
  std::string text = innerText(root);
#ifdef SCRAP_FUZZ_SERIALIZE
  std::string markup = toString(root);
#endif
  return 0;
}
