// The output of the links mode: each link as a line, its absolute URL or,
// for --json, a JSON object, after the --unique and --same-host filters.
//
//   LinkWriter writer({.json = true}, page, [](std::string_view line) { ... });
//   writer.link(link);  // one line, or none when a filter drops the link
//
// LinkLines makes a link's line, every filter but --unique applied: it
// needs no other link, so lines can be made anywhere (link_pipeline.hpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "links/extractor.hpp"
#include "links/link_resolver.hpp"
#include "url/url.hpp"

namespace scrap::links {

struct ListOptions {
  bool json = false;      // a JSON object per link instead of its URL
  bool unique = false;    // each URL once, where it first appears
  bool sameHost = false;  // only links whose host is the page's
};

// Receives each line, without its line feed.
using LineWriter = std::function<void(std::string_view line)>;
// Receives one or more whole lines, each with its line feed.
using LinesWriter = std::function<void(std::string_view lines)>;

class LinkLines {
 public:
  // `pageHref` is the page's URL as it is reported (its serialization when
  // it parses); `page` the parsed page URL, if it parses.
  LinkLines(ListOptions options, std::string_view pageHref, const url::Url* page);

  void setEncoding(Encoding encoding) { resolver_.setEncoding(encoding); }

  // Appends the link's line, without a line feed, to `out`; false (nothing
  // appended) when --same-host drops it. `printed` is the URL as printed
  // (appendPrintedUrl), valid until the next call.
  bool append(std::string& out, const Link& link, std::string_view& printed);

 private:
  ListOptions options_;
  std::string pageEnd_;  // what ends a JSON record: the page's key and value
  std::optional<std::string> pageHost_;
  LinkResolver resolver_;
  std::string printed_;  // an href that does not parse, line breaks encoded
};

class LinkWriter : public LinkListener {
 public:
  LinkWriter(ListOptions options, std::string_view pageHref, const url::Url* page, LineWriter writeLine);

  void setEncoding(Encoding encoding) { lines_.setEncoding(encoding); }
  void link(const Link& link) override;

 private:
  ListOptions options_;
  LinkLines lines_;
  LineWriter writeLine_;
  std::unordered_set<std::string> seen_;
  std::string line_;
};

// The text a link stands for on its line: the resolved URL, or the href as
// written when it does not parse, with line breaks percent-encoded so that a
// link stays one line.
void appendPrintedUrl(std::string& out, std::string_view href, const url::Url* url);

}  // namespace scrap::links
