// The content codings of a response body (RFC 9110 section 8.4): the page
// that a server sent compressed, decoded with zlib.
//
//   Bytes page = decodeContent(response.headers, response.bodyStream.takeAll());
//
// "gzip" (and its old name "x-gzip") and "deflate" are decoded, "identity"
// is no coding, names compare ignoring ASCII case. "deflate" is read both as
// the zlib format it names and as raw deflate data, which some servers send
// instead. The values of all "Content-Encoding" lines form one list, in the
// order the codings were applied, so they are undone from its end. Every
// failure is a ProtocolError through `httpError`: any other coding
// ("unsupported content coding: br"), data that is cut ("truncated gzip
// body") or corrupt ("corrupt gzip body: " and zlib's reason), and a body
// that would decode to more than `decodedLimit` of its coded size.
#pragma once

#include <cstddef>
#include <string_view>

#include "http/headers.hpp"
#include "runtime/bytes.hpp"
#include "runtime/errors.hpp"

namespace scrap {

// Compressed data may decode to any size: a few kilobytes can make
// gigabytes. A body decodes to at most this many times its coded size, or to
// kMinDecodedLimit when that is more, so small pages are never refused.
inline constexpr size_t kMaxExpansion = 256;
inline constexpr size_t kMinDecodedLimit = size_t{64} << 20;

// How many bytes a body of `codedSize` bytes may decode to, at each step.
size_t decodedLimit(size_t codedSize);

// The body with its content codings undone; the body itself when it has
// none. An empty body stays empty whatever its codings.
Bytes decodeContent(const HttpHeaders& headers, Bytes body, CallSite site = {});

}  // namespace scrap
