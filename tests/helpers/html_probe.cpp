// Parses generated pages the way the program would, for tests that need a
// process of their own: `html_probe nested N` parses N nested div elements
// and prints "depth D", the depth of the tree it got.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "html/builder.hpp"
#include "probe.hpp"
#include "runtime/frames.hpp"

namespace {

using namespace scrap;

int depth(XmlNode n) {
  int d = 0;
  while (n.kind() == xnElement && n.len() > 0 && n[0].kind() == xnElement) {
    n = n[0];
    ++d;
  }
  return d + 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = scrap::test::startProbe(argc, argv);
  SCRAP_FRAME("main", CallSite{});
  if (mode == "nested" && argc > 2) {
    int n = std::atoi(argv[2]);
    std::string page;
    for (int i = 0; i < n; ++i)
      page += "<div>";
    page += "x";
    for (int i = 0; i < n; ++i)
      page += "</div>";
    Document doc(std::move(page));
    XmlNode root = parseHtml(doc);
    std::printf("depth %d\n", depth(root));
    return 0;
  }
  return 2;
}
