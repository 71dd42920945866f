// The decoders: UTF-8 checked and repaired here, single-byte encodings through
// a table filled from iconv once, the multi-byte ones through iconv itself.
#include "encoding/decoder.hpp"

#include <errno.h>
#include <iconv.h>

#include <cstring>

#include "encoding/iconv_name.hpp"
#include "runtime/errors.hpp"
#include "runtime/utf8.hpp"

namespace scrap {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The byte range the continuation byte after `seen` bytes of a sequence
// starting with `lead` may take: only what keeps the sequence the shortest
// form of a code point that is not a surrogate and not past U+10FFFF.
struct Range {
  unsigned char low, high;
};
constexpr Range continuation(unsigned char lead, size_t seen) {
  if (seen == 1) {
    if (lead == 0xE0) return {0xA0, 0xBF};
    if (lead == 0xED) return {0x80, 0x9F};
    if (lead == 0xF0) return {0x90, 0xBF};
    if (lead == 0xF4) return {0x80, 0x8F};
  }
  return {0x80, 0xBF};
}

// How long a sequence with this lead byte is; 0 for a byte that starts none.
constexpr size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

iconv_t openConverter(Encoding encoding) {
  iconv_t converter = iconv_open("UTF-8", iconvName(encoding));
  if (converter == reinterpret_cast<iconv_t>(-1))
    raise(OSError("the system's iconv cannot decode " + std::string(encodingName(encoding)), errno));
  return converter;
}

// Windows code pages leave some bytes of 0x80-0x9F without a character; the
// web reads each of them as the C1 control of the same number.
bool readsUnassignedAsControl(Encoding encoding) {
  return encoding >= Encoding::windows874 && encoding <= Encoding::windows1258;
}

// The units of an invalid sequence that a decoder skips before it tries
// again: a UTF-16 code unit is two bytes, every other encoding resyncs on the
// next byte.
size_t invalidUnit(Encoding encoding) {
  return encoding == Encoding::utf16be || encoding == Encoding::utf16le ? 2 : 1;
}

}  // namespace

void appendUtf8(std::string& out, uint32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
    out += kReplacement;
  else
    utf8::append(out, c);
}

Decoder::Decoder(Encoding encoding) : encoding_(encoding) {
  if (encoding == Encoding::utf8) {
    kind_ = Kind::utf8;
  } else if (encoding == Encoding::xUserDefined) {
    kind_ = Kind::userDefined;
  } else if (encoding == Encoding::replacement) {
    kind_ = Kind::replacement;
  } else if (isSingleByte(encoding)) {
    // Each byte alone, once: the table then decodes without a call per byte.
    kind_ = Kind::table;
    iconv_t converter = openConverter(encoding);
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      char in = static_cast<char>(byte);
      char* inPointer = &in;
      size_t inLeft = 1;
      std::array<char, 4>& entry = table_[byte - 0x80];
      char* outPointer = entry.data();
      size_t outLeft = 3;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      std::string utf8;
      if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1) &&
          inLeft == 0) {
        utf8.assign(entry.data(), 3 - outLeft);
      } else if (byte < 0xA0 && readsUnassignedAsControl(encoding)) {
        appendUtf8(utf8, byte);
      } else {
        utf8 = kReplacement;
      }
      std::memcpy(entry.data(), utf8.data(), utf8.size());
      entry[3] = static_cast<char>(utf8.size());
    }
    iconv_close(converter);
  } else {
    kind_ = Kind::converter;
    converter_ = openConverter(encoding);
  }
}

Decoder::~Decoder() {
  if (converter_) iconv_close(static_cast<iconv_t>(converter_));
}

void Decoder::decode(std::string_view bytes, std::string& out) {
  switch (kind_) {
    case Kind::utf8:
      return decodeUtf8(bytes, out);
    case Kind::table:
      return decodeTable(bytes, out);
    case Kind::userDefined:
      for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
          out += c;
        else
          appendUtf8(out, 0xF780 + byte - 0x80);
      }
      return;
    case Kind::replacement:
      if (!bytes.empty() && !replaced_) {
        out += kReplacement;
        replaced_ = true;
      }
      return;
    case Kind::converter:
      return decodeConverted(bytes, out);
  }
}

void Decoder::finish(std::string& out) {
  if (pendingSize_ > 0 || !carry_.empty()) out += kReplacement;
  pendingSize_ = 0;
  carry_.clear();
}

void Decoder::decodeUtf8(std::string_view bytes, std::string& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t at = 0;
  // A character begun in the last piece: complete it, or replace it and
  // read the byte that broke it afresh.
  while (pendingSize_ > 0 && at < size) {
    Range range = continuation(pending_[0], pendingSize_);
    if (in[at] < range.low || in[at] > range.high) {
      out += kReplacement;
      pendingSize_ = 0;
      break;
    }
    pending_[pendingSize_++] = in[at++];
    if (pendingSize_ == pendingNeed_) {
      out.append(reinterpret_cast<const char*>(pending_.data()), pendingSize_);
      pendingSize_ = 0;
    }
  }
  if (pendingSize_ > 0) return;
  // Valid text is copied in runs: `run` is where the current one began.
  size_t run = at;
  while (at < size) {
    while (at + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, in + at, 8);
      if (word & 0x8080808080808080u) break;
      at += 8;
    }
    if (at == size) break;
    unsigned char lead = in[at];
    if (lead < 0x80) {
      ++at;
      continue;
    }
    size_t length = sequenceLength(lead);
    size_t seen = 1;
    if (length > 0) {
      while (seen < length && at + seen < size) {
        Range range = continuation(lead, seen);
        if (in[at + seen] < range.low || in[at + seen] > range.high) break;
        ++seen;
      }
      if (seen == length) {
        at += length;
        continue;
      }
      if (at + seen == size) {
        out.append(bytes.substr(run, at - run));
        std::memcpy(pending_.data(), in + at, seen);
        pendingSize_ = seen;
        pendingNeed_ = length;
        return;
      }
    }
    // The bytes read so far of a sequence that cannot be completed are one
    // U+FFFD; the byte that broke it starts afresh.
    out.append(bytes.substr(run, at - run));
    out += kReplacement;
    at += seen;
    run = at;
  }
  out.append(bytes.substr(run, size - run));
}

void Decoder::decodeTable(std::string_view bytes, std::string& out) const {
  size_t run = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) continue;
    out.append(bytes.substr(run, at - run));
    const std::array<char, 4>& entry = table_[byte - 0x80];
    out.append(entry.data(), static_cast<size_t>(entry[3]));
    run = at + 1;
  }
  out.append(bytes.substr(run));
}

void Decoder::decodeConverted(std::string_view bytes, std::string& out) {
  auto converter = static_cast<iconv_t>(converter_);
  std::string joined;
  if (!carry_.empty()) {
    joined = std::move(carry_) + std::string(bytes);
    carry_.clear();
    bytes = joined;
  }
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    // Room for the worst case of this round: 3 UTF-8 bytes per input byte
    // (GB18030 and UTF-16 never need more), plus one character.
    size_t before = out.size();
    size_t room = inLeft * 3 + 8;
    out.resize(before + room);
    char* outPointer = out.data() + before;
    size_t outLeft = room;
    size_t done = iconv(converter, &in, &inLeft, &outPointer, &outLeft);
    int error = errno;
    out.resize(before + room - outLeft);
    if (done != static_cast<size_t>(-1)) break;
    if (error == EINVAL) {
      // A character cut by the end of the piece: the next one completes it.
      carry_.assign(in, inLeft);
      return;
    }
    if (error == EILSEQ) {
      out += kReplacement;
      size_t skip = std::min(invalidUnit(encoding_), inLeft);
      in += skip;
      inLeft -= skip;
      continue;
    }
    if (error != E2BIG)
      raise(OSError("iconv failed decoding " + std::string(encodingName(encoding_)), error));
  }
  // A stateful encoding may owe output at the end of its input only at the
  // very end; between pieces its state stays in the descriptor.
}

}  // namespace scrap
