// The character encodings a page may be written in, and the labels that name
// them: what a charset parameter or a <meta charset> says, mapped to one
// encoding the way web browsers map it (so "latin1", "iso-8859-1" and
// "us-ascii" all name windows-1252).
//
//   std::optional<Encoding> encoding = encodingForLabel(" Latin1 ");  // windows-1252
//   encodingName(*encoding);                                          // "windows-1252"
#pragma once

#include <optional>
#include <string_view>

namespace scrap {

enum class Encoding {
  utf8,
  ibm866,
  iso8859_2,
  iso8859_3,
  iso8859_4,
  iso8859_5,
  iso8859_6,
  iso8859_7,
  iso8859_8,
  iso8859_8i,
  iso8859_10,
  iso8859_13,
  iso8859_14,
  iso8859_15,
  iso8859_16,
  koi8r,
  koi8u,
  macintosh,
  windows874,
  windows1250,
  windows1251,
  windows1252,
  windows1253,
  windows1254,
  windows1255,
  windows1256,
  windows1257,
  windows1258,
  xMacCyrillic,
  gbk,
  gb18030,
  big5,
  eucJp,
  iso2022Jp,
  shiftJis,
  eucKr,
  replacement,  // a label of an encoding that is never decoded: the whole page reads as one U+FFFD
  utf16be,
  utf16le,
  xUserDefined,
};

// The encoding a label names, after ASCII white space around it is dropped
// and letters are compared in any case; none for an unknown label.
std::optional<Encoding> encodingForLabel(std::string_view label);

// The encoding's canonical name: "UTF-8", "windows-1252", "Shift_JIS", ...
std::string_view encodingName(Encoding encoding);

// Encodings of one byte a character: a table of 128 characters for the bytes
// 0x80-0xFF, ASCII below.
bool isSingleByte(Encoding encoding);

}  // namespace scrap
