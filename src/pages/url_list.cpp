// Lines are read with getline, so a line of any length is taken whole.
#include "pages/url_list.hpp"

#include <sys/types.h>

#include <cstdlib>

namespace scrap::pages {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

UrlList::~UrlList() {
  free(line_);
}

std::optional<std::string_view> listedUrl(std::string_view line) {
  while (!line.empty() && isBlank(line.front()))
    line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back()))
    line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;
  return line;
}

std::optional<std::string> UrlList::next() {
  if (!ahead_.empty()) {
    std::string url = std::move(ahead_.front());
    ahead_.pop_front();
    return url;
  }
  return read();
}

size_t UrlList::lookAhead(size_t count) {
  while (ahead_.size() < count) {
    std::optional<std::string> url = read();
    if (!url) break;
    ahead_.push_back(std::move(*url));
  }
  return ahead_.size();
}

std::optional<std::string> UrlList::read() {
  if (!input_) {
    // Operands are taken as they are: each names a page, even an empty one.
    if (at_ < given_.size()) return std::move(given_[at_++]);
    return std::nullopt;
  }
  for (;;) {
    ssize_t length = getline(&line_, &capacity_, input_);
    if (length < 0) return std::nullopt;
    if (std::optional<std::string_view> url = listedUrl(std::string_view(line_, static_cast<size_t>(length))))
      return std::string(*url);
  }
}

}  // namespace scrap::pages
