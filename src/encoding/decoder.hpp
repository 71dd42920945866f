// Text in any of the page encodings turned into UTF-8, fed in pieces of any
// size: a character cut by the end of one piece is completed by the next.
// The output is always valid UTF-8: every byte sequence that is no character
// becomes U+FFFD, so what reads the text never sees an invalid sequence.
//
//   Decoder decoder(Encoding::shiftJis);
//   std::string text;
//   decoder.decode(firstPiece, text);   // appends to text
//   decoder.decode(secondPiece, text);
//   decoder.finish(text);               // a character left incomplete is a U+FFFD
//
// UTF-8, the single-byte encodings and x-user-defined are decoded here; the
// others through the system's iconv, which keeps the state of the stateful
// ones (ISO-2022-JP) between pieces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/labels.hpp"

namespace scrap {

class Decoder {
 public:
  explicit Decoder(Encoding encoding);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  Encoding encoding() const { return encoding_; }

  // Appends the UTF-8 text of `bytes` to `out`, holding back the start of a
  // character that the next piece completes.
  void decode(std::string_view bytes, std::string& out);
  // The end of the text: a character left incomplete becomes U+FFFD.
  void finish(std::string& out);

 private:
  enum class Kind { utf8, table, userDefined, replacement, converter };

  void decodeUtf8(std::string_view bytes, std::string& out);
  void decodeTable(std::string_view bytes, std::string& out) const;
  void decodeConverted(std::string_view bytes, std::string& out);

  Encoding encoding_;
  Kind kind_;
  // UTF-8: the start of a character cut by the end of the last piece, and how
  // long the whole character is.
  std::array<unsigned char, 4> pending_{};
  size_t pendingSize_ = 0;
  size_t pendingNeed_ = 0;
  // Single-byte encodings: the UTF-8 of each byte from 0x80, up to 3 bytes
  // and its length in the last.
  std::array<std::array<char, 4>, 128> table_{};
  // iconv: its descriptor, and the bytes of a character cut by the end of the
  // last piece.
  void* converter_ = nullptr;
  std::string carry_;
  bool replaced_ = false;  // the replacement encoding has written its one U+FFFD
};

// Appends the UTF-8 of one code point (a surrogate or a value past U+10FFFF
// becomes U+FFFD).
void appendUtf8(std::string& out, uint32_t codePoint);

}  // namespace scrap
