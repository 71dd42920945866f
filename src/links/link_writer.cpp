// The links mode's lines: filters, then the URL or the JSON record.
#include "links/link_writer.hpp"

#include "links/json_line.hpp"

namespace scrap::links {

// Turns each link into one output line, or into none when a filter drops it. LinkWriter::link
// clears its line buffer and has LinkLines::append resolve the href, test the host and fill the
// buffer. The printed URL that comes back is the key for dropping repeats before the line goes
// out.
void appendPrintedUrl(std::string& out, std::string_view href, const url::Url* url) {
  if (url) {
    out.append(url->href());
    return;
  }
  for (char c : href) {
    if (c == '\n')
      out += "%0A";
    else if (c == '\r')
      out += "%0D";
    else
      out += c;
  }
}

LinkLines::LinkLines(ListOptions options, std::string_view pageHref, const url::Url* page)
    : options_(options) {
  if (page && page->hasHost()) pageHost_ = std::string(page->hostname());
  // The same for every record, so it is escaped once here.
  pageEnd_ = ",\"page\":";
  appendJsonString(pageEnd_, pageHref);
  pageEnd_ += '}';
}

bool LinkLines::append(std::string& out, const Link& link, std::string_view& printed) {
  const url::Url* url = resolver_.resolve(link.href, link.base);
  // Tested before anything is written, so a dropped link leaves `out` untouched. Without a page
  // host, every link is dropped.
  if (options_.sameHost && (!url || !pageHost_ || !url->hasHost() || url->hostname() != *pageHost_))
    return false;
  if (url) {
    printed = url->href();
  } else {
    // Kept in a member because `printed` views it after the return; "a\nb" becomes "a%0Ab".
    printed_.clear();
    appendPrintedUrl(printed_, link.href, nullptr);
    printed = printed_;
  }
  if (!options_.json) {
    out.append(printed);
    return true;
  }
  out += "{\"url\":";
  if (url)
    appendJsonString(out, url->href());
  else
    out += "null";
  out += ",\"href\":";
  appendJsonString(out, link.href);
  out += ",\"text\":";
  appendJsonString(out, link.text);
  out += link.tag == LinkTag::a ? ",\"tag\":\"a\"" : ",\"tag\":\"area\"";
  out += pageEnd_;
  return true;
}

LinkWriter::LinkWriter(ListOptions options, std::string_view pageHref, const url::Url* page,
                       LineWriter writeLine)
    : options_(options), lines_(options, pageHref, page), writeLine_(std::move(writeLine)) {}

void LinkWriter::link(const Link& link) {
  line_.clear();
  std::string_view printed;
  if (!lines_.append(line_, link, printed)) return;
  // Keyed on the URL, so JSON records differing only in text count as repeats.
  if (options_.unique && !seen_.emplace(printed).second) return;
  writeLine_(line_);
}

}  // namespace scrap::links
