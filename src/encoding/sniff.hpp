// Which encoding a page is written in, decided as browsers decide it before
// reading any markup: a byte order mark first, then the charset of the
// response's Content-Type, then a <meta> in the page's first 1024 bytes, and
// UTF-8 when none of them names an encoding.
//
//   EncodingChoice choice = chooseEncoding(firstBytes, "text/html; charset=latin1");
//   // choice.encoding == Encoding::windows1252, choice.bomLength == 0
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "encoding/labels.hpp"

namespace scrap {

// How many bytes the page's head must hold for the choice to be final: fewer
// only at the end of the page.
inline constexpr size_t kPrescanBytes = 1024;

struct EncodingChoice {
  Encoding encoding = Encoding::utf8;
  size_t bomLength = 0;  // the byte order mark's bytes at the start, not part of the text
};

// The byte order mark at the start of `bytes` (UTF-8, UTF-16BE, UTF-16LE).
std::optional<EncodingChoice> byteOrderMark(std::string_view bytes);

// The encoding the charset parameter of a Content-Type value names: the
// first "charset" parameter, its value quoted or not; none when there is no
// such parameter or its label is unknown.
std::optional<Encoding> contentTypeCharset(std::string_view contentType);

// What a <meta charset=...> or <meta http-equiv="Content-Type" content=
// "...charset=..."> among the given bytes says, read without a tokenizer:
// comments and the attributes of other tags are skipped so that their text
// cannot pass for a <meta>. A UTF-16 label means UTF-8 here (a page that can
// be read this far is no UTF-16), and x-user-defined means windows-1252.
std::optional<Encoding> prescanMeta(std::string_view bytes);

// The "charset=" inside a <meta content> value: "text/html; charset=koi8-r".
std::optional<Encoding> charsetInMetaContent(std::string_view content);

// The whole decision over the page's first bytes (kPrescanBytes of them, or
// the whole page when it is shorter).
EncodingChoice chooseEncoding(std::string_view head, std::string_view contentType);

}  // namespace scrap
