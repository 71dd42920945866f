// The places where trusted CA certificates are looked for, walked one
// candidate at a time.
//
// A location ending in ".pem" or ".crt" is a bundle file and is a candidate
// when it is a regular file (links followed). Any other location is a
// directory: when it exists, the directory itself (written with a trailing
// "/") is a candidate if some "*.0" in it is a regular file, for look-ups by
// subject hash; then each regular "*.pem" or "*.crt" in it, in name order.
// Candidates are found lazily, so a directory is listed only once everything
// before it has been refused, and a search can be resumed where it stopped.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scrap {

class CaSearch {
 public:
  explicit CaSearch(std::span<const std::string_view> locations);

  // The next candidate, or none once the locations are used up.
  std::optional<std::string> next();

 private:
  std::vector<std::string> locations_;
  size_t location_ = 0;
  // The directory whose files come next, until they have been listed.
  std::optional<std::string> listing_;
  std::vector<std::string> files_;
  size_t file_ = 0;
};

// Whether a candidate names a hash directory rather than a file.
inline bool isHashDirectoryCandidate(std::string_view candidate) {
  return candidate.ends_with('/');
}

}  // namespace scrap
