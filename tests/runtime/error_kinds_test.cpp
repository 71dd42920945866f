// The table of error kinds in docs/errors.md against the declarations in
// runtime/errors.hpp: the same kinds with the same parents, so the table
// cannot drift from the code.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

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

Parents declaredKinds() {
  std::string header = readSource("src/runtime/errors.hpp");
  Parents kinds;
  static const std::regex declaration(R"(SCRAP_ERROR_KIND\((\w+), (\w+)\);|\nclass (\w+) : public (\w+) \{)");
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[1].matched)
      kinds[m[1]] = m[2];
    else if (m[4] != "std")
      kinds[m[3]] = m[4];
  }
  kinds.erase("Exception");
  return kinds;
}

// The rows of the kinds table ("| `Kind` | `Parent` | ... | Exit |") and
// their exit status column.
Parents documentedKinds(std::map<std::string, std::string>& exits) {
  std::string doc = readSource("docs/errors.md");
  doc = doc.substr(0, doc.find("\n## "));
  Parents kinds;
  static const std::regex row(R"(\n\| `(\w+)` \| `(\w+)` \|.*\| ([^|]*) \|(?=\n))");
  for (std::sregex_iterator it(doc.begin(), doc.end(), row), end; it != end; ++it) {
    kinds[(*it)[1]] = (*it)[2];
    exits[(*it)[1]] = (*it)[3];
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
