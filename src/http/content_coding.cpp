// Content decoding over zlib's streaming inflate, straight into the page's
// buffer, which grows geometrically up to the decoded limit.
#include "http/content_coding.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "http/http_error.hpp"
#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

enum class Coding { gzip, deflate };

const char* nameOf(Coding coding) {
  return coding == Coding::gzip ? "gzip" : "deflate";
}

// The codings of all "Content-Encoding" lines in the order they were
// applied, "identity" and empty elements left out.
std::vector<Coding> codingsOf(const HttpHeaders& headers) {
  std::vector<Coding> codings;
  if (!headers.hasKey("Content-Encoding")) return codings;
  for (std::string_view value : headers["Content-Encoding"]) {
    for (;;) {
      size_t comma = value.find(',');
      std::string_view name = trimBlanks(value.substr(0, comma));
      if (equalsIgnoreCaseAscii(name, "gzip") || equalsIgnoreCaseAscii(name, "x-gzip"))
        codings.push_back(Coding::gzip);
      else if (equalsIgnoreCaseAscii(name, "deflate"))
        codings.push_back(Coding::deflate);
      else if (!name.empty() && !equalsIgnoreCaseAscii(name, "identity"))
        httpError("unsupported content coding: " + std::string(name));
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return codings;
}

// RFC 1950 section 2.2: deflate as method, a window of at most 32 KiB, and a
// header whose 16 bits are a multiple of 31. Raw deflate data rarely starts
// so, and where it does the zlib reading fails on the checksum.
bool isZlibWrapped(std::string_view data) {
  if (data.size() < 2) return false;
  auto cmf = static_cast<unsigned char>(data[0]), flg = static_cast<unsigned char>(data[1]);
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

struct Inflater {
  z_stream stream{};
  ~Inflater() { inflateEnd(&stream); }
};

// One coding undone: `coded` inflated into a new buffer of at most `limit`
// bytes. A gzip body may hold several members, one after another (RFC 1952
// section 2.2); anything after the end of the data fails as corrupt.
Bytes inflateAll(Coding coding, std::string_view coded, size_t limit) {
  const std::string name = nameOf(coding);
  // 15: the largest window; +16 reads the gzip wrapper; negative, raw data.
  const int windowBits = coding == Coding::gzip ? 15 + 16 : isZlibWrapped(coded) ? 15 : -15;
  Inflater inflater;
  z_stream& z = inflater.stream;
  if (inflateInit2(&z, windowBits) != Z_OK) raiseOSError(ENOMEM, "zlib could not start inflating");
  // One byte past the limit tells a body of exactly the limit from a longer one.
  const size_t most = limit == SIZE_MAX ? limit : limit + 1;
  Bytes out;
  out.reserve(std::min(most, std::max<size_t>(4 * coded.size(), 64 * 1024)));
  size_t fed = 0;  // of `coded`, handed to zlib so far
  for (;;) {
    if (z.avail_in == 0 && fed < coded.size()) {
      // zlib counts its input in 32 bits.
      size_t piece = std::min<size_t>(coded.size() - fed, UINT_MAX);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data() + fed));
      z.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    if (out.size() == out.capacity()) out.reserve(std::min(most, 2 * out.capacity()));
    size_t room = std::min<size_t>(out.capacity() - out.size(), UINT_MAX);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + out.size());
    z.avail_out = static_cast<uInt>(room);
    int result = inflate(&z, Z_NO_FLUSH);
    out.setSize(out.size() + (room - z.avail_out));
    if (out.size() > limit)
      httpError(name + " body decodes to more than " + std::to_string(limit) + " bytes");
    bool inputLeft = z.avail_in > 0 || fed < coded.size();
    if (result == Z_STREAM_END) {
      if (!inputLeft) return out;
      if (coding != Coding::gzip) httpError("corrupt " + name + " body: data after its end");
      inflateReset(&z);  // the next member
      continue;
    }
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT)
      httpError("corrupt " + name + " body: " + (z.msg ? z.msg : "invalid data"));
    if (result == Z_MEM_ERROR) raiseOSError(ENOMEM, "zlib ran out of memory");
    // Progress, or room wanted; without input and with room left, the data
    // stopped before its end.
    if (!inputLeft && z.avail_out > 0) httpError("truncated " + name + " body");
  }
}

}  // namespace

size_t decodedLimit(size_t codedSize) {
  if (codedSize > SIZE_MAX / kMaxExpansion) return SIZE_MAX;
  return std::max(kMinDecodedLimit, codedSize * kMaxExpansion);
}

Bytes decodeContent(const HttpHeaders& headers, Bytes body, CallSite site) {
  SCRAP_FRAME("decodeContent", site);
  // No body, nothing coded: a 204 or a redirect may name any coding.
  if (body.empty()) return body;
  std::vector<Coding> codings = codingsOf(headers);
  // Every step is bounded by the size that came over the wire, so codings
  // applied twice cannot multiply their expansions.
  const size_t limit = decodedLimit(body.size());
  for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding)
    body = inflateAll(*coding, body.view(), limit);
  return body;
}

}  // namespace scrap
