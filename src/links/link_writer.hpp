// The output of the links mode: each link as a line, its absolute URL or,
// for --json, a JSON object, after the --unique and --same-host filters.
//
//   LinkWriter writer({.json = true}, page, [](std::string_view line) { ... });
//   writer.link(link);  // one line, or none when a filter drops the link
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "links/extractor.hpp"
#include "url/url.hpp"

namespace scrap::links {

struct ListOptions {
  bool json = false;      // a JSON object per link instead of its URL
  bool unique = false;    // each URL once, where it first appears
  bool sameHost = false;  // only links whose host is the page's
};

// Receives each line, without its line feed.
using LineWriter = std::function<void(std::string_view line)>;

class LinkWriter : public LinkListener {
 public:
  // `pageHref` is the page's URL as it is reported (its serialization when
  // it parses); `page` the parsed page URL, if it parses.
  LinkWriter(ListOptions options, std::string_view pageHref, const url::Url* page, LineWriter writeLine);

  void link(const Link& link) override;

 private:
  ListOptions options_;
  std::string pageHref_;
  std::optional<std::string> pageHost_;
  LineWriter writeLine_;
  std::unordered_set<std::string> seen_;
  std::string line_;
};

// The text a link stands for on its line: the resolved URL, or the href as
// written when it does not parse, with line breaks percent-encoded so that a
// link stays one line.
std::string printedUrl(const Link& link);

}  // namespace scrap::links
