#include "support/expected_report.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "html/builder.hpp"
#include "runtime/stdio.hpp"
#include "search/search.hpp"

namespace scrap::test {

std::string expectedReport(std::string page) {
  Document document(std::move(page));
  XmlNode root = parseHtml(document);
  Entry entry;
  entry.desc = builtinDescriptors();
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (!out) throw std::runtime_error("open_memstream failed");
  echoBinSafe(out, {toString(entry)});
  getEntryFromHtml(entry, root, out);
  // Closing the stream is what makes text and length final, so the copy comes after it.
  std::fclose(out);
  std::string report(text, length);
  std::free(text);
  return report;
}

}  // namespace scrap::test
