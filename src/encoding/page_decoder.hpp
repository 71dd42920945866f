// A page's bytes as UTF-8 text, in pieces as they arrive: the encoding is
// chosen (sniff.hpp) as soon as the byte order mark or the Content-Type
// decides it, or else once the first 1024 bytes (or the whole page, when
// shorter) are there to be searched for a <meta>; bytes before that are held.
//
//   PageDecoder page(response.headers.contentType);
//   page.feed(piece, text);  // appends what can be decoded yet
//   page.finish(text);
//   page.encoding();         // what the page was read as
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "encoding/decoder.hpp"
#include "encoding/sniff.hpp"

namespace scrap {

class PageDecoder {
 public:
  explicit PageDecoder(std::string_view contentType);

  void feed(std::string_view bytes, std::string& out);
  void finish(std::string& out);

  // None until the choice is made.
  std::optional<Encoding> encoding() const;

 private:
  void choose(std::string& out);

  std::string contentType_;
  std::optional<Encoding> declared_;  // by the Content-Type
  std::string head_;                  // the bytes held until the choice
  std::optional<Decoder> decoder_;
};

}  // namespace scrap
