// The table of error kinds in docs/errors.md against the declarations in
// runtime/errors.hpp: the same kinds with the same parents, so the table
// cannot drift from the code.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace scrap {
namespace {

std::string readSource(const std::string& path) {
  std::ifstream file(std::string(SCRAP_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(file) << path;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

using Parents = std::map<std::string, std::string>;  // kind -> parent

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The two names in "PREFIX" NAME SEPARATOR NAME "SUFFIX", when the line has
// that form.
bool twoNames(std::string_view line, std::string_view prefix, std::string_view separator,
              std::string_view suffix, std::string& first, std::string& second) {
  if (!line.starts_with(prefix) || !line.ends_with(suffix)) return false;
  line = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  const size_t at = line.find(separator);
  if (at == std::string_view::npos) return false;
  first = line.substr(0, at);
  second = line.substr(at + separator.size());
  return true;
}

Parents declaredKinds() {
  Parents kinds;
  std::string kind, parent;
  for (const std::string& line : linesOf(readSource("src/runtime/errors.hpp"))) {
    if (twoNames(line, "SCRAP_ERROR_KIND(", ", ", ");", kind, parent) ||
        (twoNames(line, "class ", " : public ", " {", kind, parent) && parent != "std::exception"))
      kinds[kind] = parent;
  }
  return kinds;
}

// The rows of the kinds table ("| `Kind` | `Parent` | ... | Exit |") and
// their exit status column.
Parents documentedKinds(std::map<std::string, std::string>& exits) {
  std::string doc = readSource("docs/errors.md");
  doc = doc.substr(0, doc.find("\n## "));
  Parents kinds;
  std::string kind, rest;
  for (const std::string& line : linesOf(doc)) {
    if (!twoNames(line, "| `", "` | `", " |", kind, rest)) continue;
    const size_t parentEnd = rest.find('`');
    const size_t exitStart = rest.rfind("| ");
    if (parentEnd == std::string::npos || exitStart == std::string::npos) continue;
    kinds[kind] = rest.substr(0, parentEnd);
    exits[kind] = rest.substr(exitStart + 2);
  }
  return kinds;
}

TEST(ErrorKinds, TheDocumentedTableListsEveryDeclaredKindWithItsParent) {
  Parents declared = declaredKinds();
  ASSERT_TRUE(declared.contains("OSError") && declared.contains("RangeDefect")) << declared.size();
  std::map<std::string, std::string> exits;
  EXPECT_EQ(documentedKinds(exits), declared);
  // Every kind that can be raised ends the run with status 1; the two
  // families are never raised as such.
  for (const auto& [kind, exit] : exits)
    EXPECT_EQ(exit, kind == "CatchableError" || kind == "Defect" ? "-" : "1") << kind;
}

}  // namespace
}  // namespace scrap
