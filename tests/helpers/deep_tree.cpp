// Builds a chain of nested div elements and runs one recursive tree query on
// it: `deep_tree findAll|innerText|toString DEPTH`. Prints the size of the
// result; a chain deeper than the call-depth limit ends with the depth report.
// `deep_tree search DEPTH` puts a link in the innermost div and prints the
// search's report.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "runtime/frames.hpp"
#include "runtime/report.hpp"
#include "runtime/signals.hpp"
#include "scrap.hpp"
#include "tree/find_all.hpp"
#include "tree/node.hpp"
#include "tree/serialize.hpp"

int main(int argc, char** argv) {
  using namespace scrap;
  installSignalHandlers();
  std::set_new_handler(outOfMemory);
  if (argc != 3) return 2;
  std::string op = argv[1];
  long depth = std::atol(argv[2]);
  SCRAP_FRAME("main", CallSite{});

  Document doc;
  XmlNode root = doc.newElement("div");
  XmlNode inner = root;
  for (long i = 1; i < depth; ++i) {
    XmlNode child = doc.newElement("div");
    inner.add(child);
    inner = child;
  }
  inner.add(doc.newText("x"));
  if (op == "search") {
    XmlNode link = doc.newElement("a");
    StringTable* attrs = doc.newStringTable();
    attrs->put("href", "h");
    link.setAttrs(attrs);
    link.add(doc.newText("a"));
    inner.add(link);
    getEntryFromHtml(Entry{builtinDescriptors()}, root);
    return 0;
  }

  size_t size = 0;
  if (op == "findAll")
    size = findAll(root, "div").size();
  else if (op == "innerText")
    size = innerText(root).size();
  else if (op == "toString")
    size = toString(root).size();
  else
    return 2;
  std::printf("%zu\n", size);
  return 0;
}
