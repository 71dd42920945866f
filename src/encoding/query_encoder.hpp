// A link's query written in the page's encoding, as browsers write the query
// of an http, https, ftp or file URL on a page that is not UTF-8: each
// character outside ASCII becomes the bytes that encoding has for it,
// percent-encoded, and a character the encoding has none for becomes its
// decimal reference "&#N;", percent-encoded too. ASCII stays as it is, for
// the URL parser to encode as in any query.
//
//   QueryEncoder encoder(Encoding::windows1252);
//   std::string out;
//   encoder.encode("q=caf\xC3\xA9&x=\xE6\x97\xA5", out);  // "q=caf%E9&x=%26%2326085%3B"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/labels.hpp"

namespace scrap {

class QueryEncoder {
 public:
  // Whether a page in this encoding has its queries written in it: not for
  // UTF-8, UTF-16 and the replacement encoding, whose queries are UTF-8.
  static bool writesQueries(Encoding encoding);

  explicit QueryEncoder(Encoding encoding);
  ~QueryEncoder();
  QueryEncoder(const QueryEncoder&) = delete;
  QueryEncoder& operator=(const QueryEncoder&) = delete;

  // Appends `utf8` (valid UTF-8) written as above.
  void encode(std::string_view utf8, std::string& out);

 private:
  // Single-byte encodings and x-user-defined: the byte of each code point
  // the page's decoder reads from 0x80 up, sorted by code point, so that a
  // query is written as the same table reads it back.
  std::vector<std::pair<uint32_t, unsigned char>> bytes_;
  void* converter_ = nullptr;  // the others: iconv's, from UTF-8
};

}  // namespace scrap
