// The pages of a run: the URLs given on the command line, or one a line read
// from a stream, with blank lines and lines starting with "#" passed over
// and the blanks around a URL dropped.
//
//   UrlList list(stdin);
//   while (std::optional<std::string> url = list.next()) fetch(*url);
#pragma once

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrap::pages {

class UrlList {
 public:
  explicit UrlList(FILE* input) : input_(input) {}
  explicit UrlList(std::vector<std::string> urls) : given_(std::move(urls)) {}
  UrlList(const UrlList&) = delete;
  UrlList& operator=(const UrlList&) = delete;
  ~UrlList();

  // The next URL, or none at the end of the list (or of the stream, also
  // when reading it failed).
  std::optional<std::string> next();
  // Reads up to `count` URLs ahead, which `next` then gives first; how many
  // there are (fewer only at the end of the list).
  size_t lookAhead(size_t count);

 private:
  std::optional<std::string> read();

  std::deque<std::string> ahead_;
  FILE* input_ = nullptr;
  std::vector<std::string> given_;
  size_t at_ = 0;
  char* line_ = nullptr;  // getline's buffer
  size_t capacity_ = 0;
};

// The URL a list line stands for: the line without the ASCII blanks around
// it; none for a blank line or a comment.
std::optional<std::string_view> listedUrl(std::string_view line);

}  // namespace scrap::pages
