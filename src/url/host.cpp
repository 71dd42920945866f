// Host parsing: IPv4 in its decimal, octal, hexadecimal and shortened forms,
// IPv6 with its compressed text, domains and opaque hosts.
#include "url/host.hpp"

#include <cstdio>

#include "url/encode_sets.hpp"
#include "url/idna.hpp"

namespace scrap::url {

namespace {

// Turns the host text of a URL into its serialized form and its kind. parseHost picks one of three
// paths: bracketed text is parsed into eight pieces and written back by appendIpv6, a non-special
// host is checked and encoded as it stands, and the rest is percent-decoded, mapped to ASCII and
// then tested for being an IPv4 address. The order matters in that last path, since the
// forbidden-byte and number tests must see the decoded, mapped name. Results are appended to the
// caller's string, so text already there is kept.
constexpr bool isForbiddenHostByte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool isForbiddenDomainByte(unsigned char c) {
  return isForbiddenHostByte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// One part of an IPv4 address: decimal, octal after "0", hexadecimal after
// "0x". Values past 2^32 are held at 2^32 + 1, which every caller rejects.
bool parseIpv4Number(std::string_view part, uint64_t& value) {
  // An empty part fails, which rejects "1..2", but a bare "0x" passes this test and yields 0
  // because its digit loop never runs.
  if (part.empty()) return false;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 ? isAsciiHexDigit(c) : (c >= '0' && c < '0' + radix)) {
      digit = hexValue(c);
    } else {
      return false;
    }
    value = value * radix + digit;
    // Clamping at each digit keeps a part of any length from wrapping the 64-bit value back into
    // range.
    if (value > (1ull << 32)) value = (1ull << 32) + 1;
  }
  return true;
}

// Whether the last label (a trailing empty one aside) is a number, which
// makes the whole host an IPv4 address.
bool endsInANumber(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
    if (host.find('.') == std::string_view::npos && host.empty()) return false;
  }
  size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last)
    digits = digits && isAsciiDigit(c);
  // All-digit labels count even when they are not valid octal: "a.09" is sent to parseIpv4 and
  // fails there instead of passing as a domain.
  if (digits) return true;
  uint64_t ignored;
  return parseIpv4Number(last, ignored);
}

// Accepts one to four parts; the last one fills all the bytes the earlier ones leave. "1.2.3"
// becomes 3 + (1 << 24) + (2 << 16), which is 1.2.0.3.
bool parseIpv4(std::string_view host, uint32_t& address) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  uint64_t numbers[4];
  size_t count = 0;
  size_t start = 0;
  while (true) {
    if (count == 4) return false;
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!parseIpv4Number(part, numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return false;
  // The bound follows the bytes left for the last part: 2^32 for a single part, 65536 for three,
  // 256 for four. It also rejects the clamped value from parseIpv4Number.
  if (numbers[count - 1] >= (1ull << (8 * (5 - count)))) return false;
  uint64_t value = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i)
    value += numbers[i] << (8 * (3 - i));
  address = static_cast<uint32_t>(value);
  return true;
}

void appendIpv4(std::string& out, uint32_t address) {
  char text[16];
  size_t length = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned byte = (address >> shift) & 255;
    if (byte >= 100) text[length++] = static_cast<char>('0' + byte / 100);
    if (byte >= 10) text[length++] = static_cast<char>('0' + byte / 10 % 10);
    text[length++] = static_cast<char>('0' + byte % 10);
    if (shift > 0) text[length++] = '.';
  }
  out.append(text, length);
}

// A "%" without two hex digits after it is copied as it stands; parseHost later rejects it as a
// forbidden domain byte.
void percentDecode(std::string_view input, std::string& out) {
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() + 0 && isAsciiHexDigit(input[i + 1]) &&
        isAsciiHexDigit(input[i + 2])) {
      out += static_cast<char>(hexValue(input[i + 1]) * 16 + hexValue(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
}

}  // namespace

bool parseIpv6(std::string_view input, uint16_t (&address)[8]) {
  for (uint16_t& piece : address)
    piece = 0;
  size_t n = input.size(), p = 0;
  auto at = [&](size_t i) { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  int pieceIndex = 0, compress = -1;
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    // The "::" itself takes up one zero piece, so compress is the index of the first piece after
    // it.
    compress = ++pieceIndex;
  }
  while (p < n) {
    if (pieceIndex == 8) return false;
    if (at(p) == ':') {
      if (compress >= 0) return false;
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && isAsciiHexDigit(at(p))) {
      value = value * 16 + hexValue(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      // The digits were read as hexadecimal before the dot showed up, so they are read again as
      // decimal. The IPv4 tail fills two pieces, hence the limit of 6 on the index.
      p -= length;
      if (pieceIndex > 6) return false;
      int numbersSeen = 0;
      while (p < n) {
        int ipv4Piece = -1;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (!isAsciiDigit(at(p))) return false;
        while (isAsciiDigit(at(p))) {
          int number = at(p) - '0';
          if (ipv4Piece < 0) {
            ipv4Piece = number;
          } else if (ipv4Piece == 0) {
            return false;
          } else {
            ipv4Piece = ipv4Piece * 10 + number;
          }
          if (ipv4Piece > 255) return false;
          ++p;
        }
        // Two decimal numbers share a piece: 192 then 168 gives 0xC0A8. The index moves on after
        // the second and fourth.
        address[pieceIndex] = static_cast<uint16_t>(address[pieceIndex] * 0x100 + ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon is an error, while in "1::" the second colon is still ahead and
      // starts the compression on the next round.
      if (p >= n) return false;
    } else if (p < n) {
      return false;
    }
    address[pieceIndex++] = static_cast<uint16_t>(value);
  }
  if (compress >= 0) {
    // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
    // "1::2", compress is 2 and pieceIndex 3, so one swap exchanges pieces 2 and 7.
    int swaps = pieceIndex - compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      uint16_t held = address[pieceIndex];
      address[pieceIndex] = address[compress + swaps - 1];
      address[compress + swaps - 1] = held;
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return false;
  }
  return true;
}

void appendIpv6(std::string& out, const uint16_t (&address)[8]) {
  // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps the
  // first of equally long runs.
  int compress = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int start = i;
    while (i < 8 && address[i] == 0)
      ++i;
    if (i - start > bestLength) {
      bestLength = i - start;
      compress = start;
    }
  }
  out += '[';
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // After an earlier piece one colon is already written, so a single one completes the "::";
      // at the start both are needed.
      out += i == 0 ? "::" : ":";
      i += bestLength - 1;
      continue;
    }
    char text[8];
    int length = snprintf(text, sizeof text, "%x", address[i]);
    out.append(text, static_cast<size_t>(length));
    if (i != 7) out += ':';
  }
  out += ']';
}

Failure parseHost(std::string_view input, bool special, std::string& out, HostKind& kind) {
  if (!input.empty() && input[0] == '[') {
    // A lone "[" fails here too, as its last byte is not "]", so the size minus 2 below cannot
    // wrap.
    if (input.back() != ']') return Failure::invalid;
    uint16_t address[8];
    if (!parseIpv6(input.substr(1, input.size() - 2), address)) return Failure::invalid;
    appendIpv6(out, address);
    kind = HostKind::ipv6;
    return Failure::none;
  }
  if (!special) {
    for (char c : input)
      if (isForbiddenHostByte(static_cast<unsigned char>(c))) return Failure::invalid;
    // Existing "%XX" escapes stay as written, because "%" is neither forbidden in an opaque host
    // nor in this encode set.
    appendEncoded(out, input, kC0ControlSet);
    kind = input.empty() ? HostKind::empty : HostKind::opaque;
    return Failure::none;
  }

  // Most names have no escapes to decode.
  std::string_view name = input;
  if (input.find('%') != std::string_view::npos) {
    thread_local std::string decoded;
    decoded.clear();
    percentDecode(input, decoded);
    name = decoded;
  }
  size_t start = out.size();
  Failure failure = domainToAscii(name, out);
  if (failure != Failure::none) return failure;
  std::string_view ascii(out.data() + start, out.size() - start);
  if (ascii.empty()) return Failure::invalid;
  // Checking after decoding catches bytes that were hidden by escapes: "a%2Fb" has become "a/b" by
  // now and is rejected.
  for (char c : ascii)
    if (isForbiddenDomainByte(static_cast<unsigned char>(c))) return Failure::invalid;
  if (endsInANumber(ascii)) {
    uint32_t address;
    if (!parseIpv4(ascii, address)) return Failure::invalid;
    // The name must be parsed before this truncation, since ascii is a view into out; only then
    // does the canonical address replace it.
    out.resize(start);
    appendIpv4(out, address);
    kind = HostKind::ipv4;
    return Failure::none;
  }
  kind = HostKind::domain;
  return Failure::none;
}

}  // namespace scrap::url
