// The TLS folder's boundary: outside src/net/tls/ the program includes only
// its public header, so the library's entry points and the TLS stream stay
// the folder's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace scrap {
namespace {

TEST(TlsModule, OnlyItsPublicHeaderIsIncludedFromOutsideTheFolder) {
  const std::filesystem::path src = std::filesystem::path(SCRAP_SOURCE_DIR) / "src";
  const std::filesystem::path folder = src / "net" / "tls";
  std::vector<std::string> offending;
  int filesRead = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".hpp") continue;
    if (path.parent_path() == folder) continue;
    ++filesRead;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("#include \"net/tls/") && line != "#include \"net/tls/tls.hpp\"")
        offending.push_back(std::filesystem::relative(path, src).string() + ": " + line);
    }
  }
  EXPECT_GT(filesRead, 20);
  EXPECT_EQ(offending, std::vector<std::string>{});
}

}  // namespace
}  // namespace scrap
