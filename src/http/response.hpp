// Reading one HTTP/1.1 response off the client's connection: the status
// line, the header lines, and the body in its framing (chunked,
// Content-Length, or up to the end of the connection).
//
// Every malformed or cut-off response is raised as ProtocolError through
// `httpError`; a bad number as ValueError. The reader closes the client when
// the peer closed before the head was complete, when a body read found the
// connection ended, when a body ran to the end of the connection, and when the
// response says "Connection: close"; otherwise the connection is left just
// after the body, ready for the next request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/body_stream.hpp"
#include "http/headers.hpp"
#include "runtime/errors.hpp"

namespace scrap {

struct HttpClient;  // client.hpp

// Limits that keep a hostile peer from making the head unbounded.
inline constexpr int64_t kMaxLineLength = 1000000;  // per status, header and chunk-size line
inline constexpr size_t kMaxHeaders = 10000;        // distinct header names
inline constexpr int64_t kReadBlock = 4000;         // largest single read of a body

struct Response {
  std::string version;  // "1.1", "1.0", or "" when no status line was seen
  std::string status;   // the status line after the version and its blanks: "404 Not Found"
  HttpHeaders headers;  // names lower-cased
  BodyStreamRef bodyStream = newBodyStream();  // at its start once the body is complete
};

// Reads the head, and the body too when `readBody` is set and the status is
// not 204; a response without a body leaves its bytes on the connection. The
// status code is checked (`code`) before any body byte is read.
Response parseResponse(HttpClient& client, bool readBody, CallSite site = {});

// The status code: the first three characters of the status text as integer
// text ("200 OK" is 200, "+20 X" is 20; "abc" fails with ValueError
// "invalid integer: abc"). A status text shorter than three characters, or a
// code outside 0..599, fails with ProtocolError "invalid status code: " and
// the status text: no code can be told from it.
int code(const Response& response, CallSite site = {});

// Raises ProtocolError with the message.
[[noreturn]] void httpError(std::string message, CallSite site = {});

// The inner steps of the body, on the client's body stream.
//
// By the framing the headers announce (`bodyFraming`, framing.hpp): chunks,
// exactly Content-Length bytes, or everything up to the end of the
// connection. Then the stream is rewound, and the client closed when the
// first "Connection" value is "close" (in any letter case).
void parseBody(HttpClient& client, const HttpHeaders& headers, std::string_view version, CallSite site = {});
// Chunks up to the last one (size 0), then the trailer section up to its
// empty line (or the end of the connection); chunk extensions and trailer
// fields are ignored.
void parseChunks(HttpClient& client, CallSite site = {});
// Reads `size` bytes, in blocks of at most kReadBlock, into the body stream
// when `keep` is set; returns how many arrived, fewer only when the
// connection ended (the client is then closed).
int64_t recvFull(HttpClient& client, int64_t size, int timeout, bool keep, CallSite site = {});
// Counts `count` bytes of progress, and calls the client's progress callback
// when one is set and a whole second has passed since its last call.
void reportProgress(HttpClient& client, int64_t count, CallSite site = {});

// The size on a chunk-size line: hexadecimal digits up to the end or a ";".
// ProtocolError "Invalid chunk size: " + line for any other character, an
// empty line ("\r\n") included, and for a size beyond the signed 64-bit range.
int64_t parseChunkSize(std::string_view line);

}  // namespace scrap
