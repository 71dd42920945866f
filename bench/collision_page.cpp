// Writes a page whose one link carries many valueless attributes: names whose
// MurmurHash3 values are equal (the worst case of the attribute table's
// linear probing), or ordinary names of the same length, for timing the two
// against each other end to end.
//
//   collision_page colliding|ordinary COUNT LENGTH OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/colliding_names.hpp"

int main(int argc, char** argv) {
  if (argc != 5 || (strcmp(argv[1], "colliding") != 0 && strcmp(argv[1], "ordinary") != 0)) {
    std::fprintf(stderr, "usage: collision_page colliding|ordinary COUNT LENGTH OUT\n");
    return 2;
  }
  const size_t count = std::strtoul(argv[2], nullptr, 10);
  const size_t length = std::strtoul(argv[3], nullptr, 10);
  const auto names = strcmp(argv[1], "colliding") == 0 ? scrap::testing::collidingNames(count, length, 32)
                                                       : scrap::testing::ordinaryNames(count, length);
  std::string page = "<!DOCTYPE html>\n<html><body>\n<div><a href=\"/target\"";
  for (const std::string& name : names) {
    page += ' ';
    page += name;
  }
  page += ">the link</a></div>\n</body></html>\n";
  FILE* out = std::fopen(argv[4], "wb");
  if (!out || std::fwrite(page.data(), 1, page.size(), out) != page.size() || std::fclose(out) != 0) {
    std::perror(argv[4]);
    return 1;
  }
  return 0;
}
