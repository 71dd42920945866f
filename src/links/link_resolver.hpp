// A link's href made a URL against the base it was read under. On a page in
// a legacy encoding, the query of an http, https, ftp or file link is written
// in that encoding (encoding/query_encoder.hpp), as browsers write it.
//
//   LinkResolver resolver;
//   resolver.setEncoding(encoding);  // once the page's encoding is known
//   const url::Url* url = resolver.resolve("../a?q", base);  // nullptr: no URL
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "encoding/labels.hpp"
#include "encoding/query_encoder.hpp"
#include "url/url.hpp"

namespace scrap::links {

class LinkResolver {
 public:
  void setEncoding(Encoding encoding);

  // Parses the href against `base` into `out`; false when it is no URL. A
  // host name that needs the IDNA library, when that cannot be loaded, ends
  // the run (LibraryError): every such link would otherwise be printed as if
  // it were no URL.
  bool resolve(url::Url& out, std::string_view href, const url::Url* base);
  // The same into a URL of its own, valid until the next call.
  const url::Url* resolve(std::string_view href, const url::Url* base) {
    return resolve(scratch_, href, base) ? &scratch_ : nullptr;
  }

 private:
  std::unique_ptr<QueryEncoder> queryEncoder_;  // none when queries are UTF-8
  std::string rewritten_;                       // an href with its query in the page's encoding
  url::Url scratch_;
};

}  // namespace scrap::links
