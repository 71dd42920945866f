// Walking the CA locations: bundle files, hash directories and the glob patterns that name them.
#include "net/tls/ca_search.hpp"

#include <glob.h>
#include <sys/stat.h>

namespace scrap {
namespace {

bool isBundleName(std::string_view location) {
  return location.ends_with(".pem") || location.ends_with(".crt");
}

bool isRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The paths the pattern matches, sorted by name; none on any glob failure.
std::vector<std::string> globPaths(const std::string& pattern) {
  std::vector<std::string> paths;
  // Zeroed first because globfree below runs even when glob has failed.
  glob_t found{};
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
    for (size_t i = 0; i < found.gl_pathc; ++i)
      paths.emplace_back(found.gl_pathv[i]);
  globfree(&found);
  return paths;
}

bool holdsHashedFile(const std::string& directory) {
  for (const std::string& hashed : globPaths(directory + "/*.0"))
    if (isRegularFile(hashed)) return true;
  return false;
}

}  // namespace

// Copies the names, so the caller's views need not outlive the constructor.
CaSearch::CaSearch(std::span<const std::string_view> locations)
    : locations_(locations.begin(), locations.end()) {}

// Works from the innermost state outwards: files already listed, then a directory awaiting
// listing, then the next location. Once all are used up, further calls keep returning none.
std::optional<std::string> CaSearch::next() {
  for (;;) {
    while (file_ < files_.size()) {
      // The index advances before the test, so the next call resumes after this file whether it
      // was returned or skipped.
      const std::string& file = files_[file_++];
      if (isBundleName(file) && isRegularFile(file)) return file;
    }
    if (listing_) {
      // A leading dot is not matched by "*", so hidden files are left out.
      files_ = globPaths(*listing_ + "/*");
      file_ = 0;
      listing_.reset();
      continue;
    }
    if (location_ == locations_.size()) return std::nullopt;
    const std::string& path = locations_[location_++];
    if (isBundleName(path)) {
      if (isRegularFile(path)) return path;
      continue;
    }
    if (!isDirectory(path)) continue;
    listing_ = path;
    if (holdsHashedFile(path)) return path + "/";
  }
}

}  // namespace scrap
