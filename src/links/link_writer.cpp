// The links mode's lines: filters, then the URL or the JSON record.
#include "links/link_writer.hpp"

#include "links/json_line.hpp"

namespace scrap::links {

std::string printedUrl(const Link& link) {
  if (link.url) return std::string(link.url->href());
  std::string text;
  for (char c : link.href) {
    if (c == '\n')
      text += "%0A";
    else if (c == '\r')
      text += "%0D";
    else
      text += c;
  }
  return text;
}

LinkWriter::LinkWriter(ListOptions options, std::string_view pageHref, const url::Url* page,
                       LineWriter writeLine)
    : options_(options), pageHref_(pageHref), writeLine_(std::move(writeLine)) {
  if (page && page->hasHost()) pageHost_ = std::string(page->hostname());
}

void LinkWriter::link(const Link& link) {
  if (options_.sameHost &&
      (!link.url || !pageHost_ || !link.url->hasHost() || link.url->hostname() != *pageHost_))
    return;
  std::string printed = printedUrl(link);
  if (options_.unique && !seen_.insert(printed).second) return;
  if (!options_.json) return writeLine_(printed);
  line_.clear();
  line_ += "{\"url\":";
  if (link.url)
    appendJsonString(line_, link.url->href());
  else
    line_ += "null";
  line_ += ",\"href\":";
  appendJsonString(line_, link.href);
  line_ += ",\"text\":";
  appendJsonString(line_, link.text);
  line_ += link.tag == LinkTag::a ? ",\"tag\":\"a\",\"page\":" : ",\"tag\":\"area\",\"page\":";
  appendJsonString(line_, pageHref_);
  line_ += '}';
  writeLine_(line_);
}

}  // namespace scrap::links
