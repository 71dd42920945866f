// Content decoding: the codings a page may come in, one table of bodies and
// their "Content-Encoding" lines, then the bound on what a body may decode to.
#include "http/content_coding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compress.hpp"
#include "support/failures.hpp"

namespace scrap {
namespace {

using test::compress;
using test::failureOf;
using test::Wrapper;

const std::string kPage = "<div><a href=\"/x\">a link</a></div>\n" + std::string(300, 'p');

// "Kind: message" of the decoding, or the decoded bytes.
std::string decoded(const std::vector<std::string>& lines, const std::string& body) {
  HttpHeaders headers = newHttpHeaders(false);
  for (const std::string& line : lines)
    headers.add("Content-Encoding", line);
  Bytes bytes;
  bytes.append(body);
  std::string out;
  std::string failure =
      failureOf([&] { out = std::string(decodeContent(headers, std::move(bytes)).view()); });
  return failure.empty() ? out : failure;
}

TEST(DecodeContent, EveryCodingItsNamesAndItsFailures) {
  const std::string gzip = compress(kPage, Wrapper::gzip);
  const std::string zlib = compress(kPage, Wrapper::zlib);
  const std::string raw = compress(kPage, Wrapper::raw);
  std::string badCheck = gzip;
  badCheck[badCheck.size() - 5] ^= 0x55;  // the CRC-32 in the gzip trailer
  struct {
    const char* name;
    std::vector<std::string> lines;  // of Content-Encoding
    std::string body;
    std::string expected;  // the page, or "Kind: message"
  } cases[] = {
      {"no coding", {}, kPage, kPage},
      {"identity", {"identity"}, kPage, kPage},
      {"an empty value", {""}, kPage, kPage},
      {"gzip", {"gzip"}, gzip, kPage},
      {"x-gzip", {"x-gzip"}, gzip, kPage},
      {"names in any case", {"GZip"}, gzip, kPage},
      {"identity beside gzip", {"Identity, gzip"}, gzip, kPage},
      {"deflate in the zlib format", {"deflate"}, zlib, kPage},
      {"raw deflate", {"Deflate"}, raw, kPage},
      // Listed in the order applied, so undone from the end.
      {"gzip, then deflate", {"gzip, deflate"}, compress(gzip, Wrapper::zlib), kPage},
      {"the list over two lines", {"gzip", "deflate"}, compress(gzip, Wrapper::raw), kPage},
      {"gzip twice", {"gzip,gzip"}, compress(gzip, Wrapper::gzip), kPage},
      {"two gzip members", {"gzip"}, gzip + compress("tail", Wrapper::gzip), kPage + "tail"},
      {"an empty body", {"gzip"}, "", ""},
      {"an empty body in an unknown coding", {"br"}, "", ""},
      {"br", {"br"}, kPage, "ProtocolError: unsupported content coding: br"},
      {"zstd", {"zstd"}, kPage, "ProtocolError: unsupported content coding: zstd"},
      {"compress", {"compress"}, kPage, "ProtocolError: unsupported content coding: compress"},
      {"an unknown name", {"x-rot13"}, kPage, "ProtocolError: unsupported content coding: x-rot13"},
      {"one unknown name in a list", {"gzip, br"}, gzip, "ProtocolError: unsupported content coding: br"},
      {"gzip cut short", {"gzip"}, gzip.substr(0, gzip.size() - 4), "ProtocolError: truncated gzip body"},
      {"gzip cut to its header", {"gzip"}, gzip.substr(0, 10), "ProtocolError: truncated gzip body"},
      {"deflate cut short",
       {"deflate"},
       zlib.substr(0, zlib.size() / 2),
       "ProtocolError: truncated deflate body"},
      {"not gzip at all", {"gzip"}, kPage, "ProtocolError: corrupt gzip body: incorrect header check"},
      {"a wrong checksum", {"gzip"}, badCheck, "ProtocolError: corrupt gzip body: incorrect data check"},
      {"bytes after the gzip data",
       {"gzip"},
       gzip + "junk",
       "ProtocolError: corrupt gzip body: incorrect header check"},
      {"bytes after the deflate data",
       {"deflate"},
       zlib + "junk",
       "ProtocolError: corrupt deflate body: data after its end"},
      {"plain text as deflate",
       {"deflate"},
       kPage,
       "ProtocolError: corrupt deflate body: invalid code lengths set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decoded(c.lines, c.body), c.expected);
  }
}

// A few kilobytes of compressed zeros can make gigabytes: the decoded body
// is bounded by its coded size, and small pages are never refused.
TEST(DecodeContent, WhatABodyDecodesToIsBounded) {
  EXPECT_EQ(decodedLimit(0), kMinDecodedLimit);
  EXPECT_EQ(decodedLimit(kMinDecodedLimit / kMaxExpansion), kMinDecodedLimit);
  EXPECT_EQ(decodedLimit(kMinDecodedLimit), kMinDecodedLimit * kMaxExpansion);
  EXPECT_EQ(decodedLimit(SIZE_MAX / 2), SIZE_MAX);

  const std::string atTheLimit(kMinDecodedLimit, '\0');
  const std::string gzip = compress(atTheLimit, Wrapper::gzip);
  ASSERT_LT(gzip.size() * kMaxExpansion, kMinDecodedLimit);
  EXPECT_EQ(decoded({"gzip"}, gzip).size(), kMinDecodedLimit);
  EXPECT_EQ(decoded({"gzip"}, compress(atTheLimit + "!", Wrapper::gzip)),
            "ProtocolError: gzip body decodes to more than " + std::to_string(kMinDecodedLimit) + " bytes");
  // Nested codings share the one bound of what came over the wire.
  EXPECT_EQ(decoded({"gzip, gzip"}, compress(compress(atTheLimit + "!", Wrapper::gzip), Wrapper::gzip)),
            "ProtocolError: gzip body decodes to more than " + std::to_string(kMinDecodedLimit) + " bytes");
}

}  // namespace
}  // namespace scrap
