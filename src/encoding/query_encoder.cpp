// Queries in a legacy encoding: single-byte ones by the decoder's own table
// read backwards, the others one character at a time through iconv.
#include "encoding/query_encoder.hpp"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>

#include "encoding/decoder.hpp"
#include "encoding/iconv_name.hpp"
#include "runtime/errors.hpp"

namespace scrap {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The bytes a query percent-encodes: controls, space, `"`, `#`, `<`, `>`,
// `'` and everything past ASCII. Encoded bytes outside it stay literal, as
// they do in a browser's query.
bool encodedInQuery(unsigned char byte) {
  return byte < 0x21 || byte > 0x7E || byte == '"' || byte == '#' || byte == '<' || byte == '>' ||
         byte == '\'';
}

void appendBytes(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (!encodedInQuery(byte)) {
      out += c;
      continue;
    }
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
}

// The code point of one valid UTF-8 sequence.
uint32_t codePoint(std::string_view sequence) {
  auto lead = static_cast<unsigned char>(sequence[0]);
  uint32_t code = lead & (0x7F >> sequence.size());
  for (size_t i = 1; i < sequence.size(); ++i)
    code = code << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  return code;
}

size_t sequenceLength(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

bool QueryEncoder::writesQueries(Encoding encoding) {
  return encoding != Encoding::utf8 && encoding != Encoding::utf16be && encoding != Encoding::utf16le &&
         encoding != Encoding::replacement;
}

QueryEncoder::QueryEncoder(Encoding encoding) {
  if (!writesQueries(encoding)) return;
  if (isSingleByte(encoding) || encoding == Encoding::xUserDefined) {
    Decoder decoder(encoding);
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      std::string utf8;
      char c = static_cast<char>(byte);
      decoder.decode(std::string_view(&c, 1), utf8);
      if (utf8 != "\xEF\xBF\xBD") bytes_.emplace_back(codePoint(utf8), static_cast<unsigned char>(byte));
    }
    std::sort(bytes_.begin(), bytes_.end());
    return;
  }
  iconv_t converter = iconv_open(iconvName(encoding), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1))
    raise(OSError("the system's iconv cannot encode " + std::string(encodingName(encoding)), errno));
  converter_ = converter;
}

QueryEncoder::~QueryEncoder() {
  if (converter_) iconv_close(static_cast<iconv_t>(converter_));
}

void QueryEncoder::encode(std::string_view utf8, std::string& out) {
  for (size_t at = 0; at < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
      out += utf8[at++];
      continue;
    }
    std::string_view sequence = utf8.substr(at, sequenceLength(lead));
    at += sequence.size();
    uint32_t code = codePoint(sequence);
    char bytes[16];
    size_t written = 0;
    if (!converter_) {
      auto found =
          std::lower_bound(bytes_.begin(), bytes_.end(), std::pair<uint32_t, unsigned char>(code, 0));
      if (found != bytes_.end() && found->first == code) {
        bytes[0] = static_cast<char>(found->second);
        written = 1;
      }
    } else {
      auto converter = static_cast<iconv_t>(converter_);
      char* in = const_cast<char*>(sequence.data());
      size_t inLeft = sequence.size();
      char* to = bytes;
      size_t toLeft = sizeof bytes;
      // Each character from the initial state, and back to it after: a
      // stateful encoding's escapes are part of the character's bytes.
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      if (iconv(converter, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1) &&
          iconv(converter, nullptr, nullptr, &to, &toLeft) != static_cast<size_t>(-1))
        written = sizeof bytes - toLeft;
    }
    if (written > 0) {
      appendBytes(out, std::string_view(bytes, written));
    } else {
      out += "%26%23" + std::to_string(code) + "%3B";
    }
  }
}

}  // namespace scrap
