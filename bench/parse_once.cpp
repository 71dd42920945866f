// Reads one page file and parses it once: the program that callgrind runs,
// so its instruction count is one parse and little else. With --memory it
// says where the tree's bytes go instead, one "name bytes" line each:
//   page        the page text itself
//   nodes       the node records
//   node_texts  node texts in the arena (copied: decoded or changed text)
//   attributes  what else the arena holds: the attribute tables with their
//               copied values (and the records of texts too long for a node)
//   arena_used, arena_reserved   the arena's figures (bytes handed out, bytes
//               taken from the system)
//
//   parse_once [--memory] PAGE
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "html/builder.hpp"

namespace {

using namespace scrap;

struct Footprint {
  size_t nodes = 0;
  size_t nodeTexts = 0;
};

// Walks the tree without recursion: a page may nest deeply.
Footprint footprintOf(XmlNode root, const Arena& arena) {
  Footprint f;
  std::vector<XmlNode> todo = {root};
  while (!todo.empty()) {
    XmlNode n = todo.back();
    todo.pop_back();
    f.nodes += sizeof(XmlNodeObj);
    if (n.kind() != xnElement) {
      if (!n.text().empty() && arena.holds(n.text().data())) f.nodeTexts += n.text().size();
      continue;
    }
    // An element whose tag is not in its Document's table keeps it beside.
    if (static_cast<const XmlElementObj*>(n.obj())->tagIndex() == XmlElementObj::kTagBehind)
      f.nodes += sizeof(uint64_t);
    for (XmlNode c : n.children())
      todo.push_back(c);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const bool memory = argc == 3 && std::strcmp(argv[1], "--memory") == 0;
  if (argc != 2 && !memory) {
    std::fprintf(stderr, "usage: parse_once [--memory] PAGE\n");
    return 2;
  }
  const char* file = argv[argc - 1];
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) {
    std::perror(file);
    return 1;
  }
  std::string page(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(page.data(), static_cast<std::streamsize>(page.size()));
  scrap::Document doc(std::move(page));
  scrap::XmlNode root = scrap::parseHtml(doc);
  if (!memory) {
    // The number of top-level nodes, so the parse cannot be left out.
    std::printf("%lld\n", static_cast<long long>(root.len()));
    return 0;
  }
  const Footprint f = footprintOf(root, doc.arena());
  const size_t used = doc.bytesUsed();
  std::printf("page %zu\nnodes %zu\nnode_texts %zu\nattributes %zu\narena_used %zu\narena_reserved %zu\n",
              doc.page().size(), f.nodes, f.nodeTexts, used - f.nodes - f.nodeTexts, used,
              doc.bytesReserved());
  return 0;
}
