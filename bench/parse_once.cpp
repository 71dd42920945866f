// Reads one page file and parses it once: the program that callgrind runs,
// so its instruction count is one parse and little else.
//
//   parse_once PAGE
#include <cstdio>
#include <fstream>
#include <string>

#include "html/builder.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parse_once PAGE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::string page(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(page.data(), static_cast<std::streamsize>(page.size()));
  scrap::Document doc(std::move(page));
  scrap::XmlNode root = scrap::parseHtml(doc);
  // The number of top-level nodes, so the parse cannot be left out.
  std::printf("%lld\n", static_cast<long long>(root.len()));
  return 0;
}
