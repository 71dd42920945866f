// Reading one HTTP/1.1 response off a connection: the status line, the header
// lines, and the body in its framing (chunked, Content-Length, or up to the
// end of the connection).
//
//   ResponseReader reader(*client.socket, client.timeout, client.progress);
//   Response response = reader.read(true);
//   if (reader.verdict() == ConnectionVerdict::close) ...  // the owner closes it
//
// The reader only reads: it never opens or closes the connection it is handed.
// Its verdict says whether the connection can carry the next exchange: not
// when the peer ended it before the head was complete, when a body read found
// it ended, when the body ran to its end, when the response says
// "Connection: close" (or is an HTTP/1.0 one without "Connection:
// keep-alive"), or when it announced both chunks and a length.
// Otherwise the connection is left just after the body.
//
// Every malformed or cut-off response is raised as ProtocolError through
// `httpError`; a bad number as ValueError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/body_stream.hpp"
#include "http/headers.hpp"
#include "http/http_error.hpp"
#include "http/progress.hpp"
#include "net/socket.hpp"
#include "net/wait_limit.hpp"
#include "runtime/errors.hpp"

namespace scrap {

// Limits that keep a hostile peer from making the head unbounded: a head
// costs at most kMaxHeadBytes of header text, however its lines are made.
inline constexpr int64_t kMaxLineLength = 1000000;  // per status, header, chunk-size and trailer line
inline constexpr int64_t kMaxHeadBytes = 8 << 20;   // status and header lines of a head, line ends aside
inline constexpr size_t kMaxHeaders = 10000;        // header lines of a head, repeated names included
// A body read is given at least this much room when that much is still to
// come, and all the free room of the body's buffer when there is more.
inline constexpr int64_t kReadBlock = 64 * 1024;

struct Response {
  std::string version;    // "1.1", "1.0", or "" when no status line was seen
  std::string status;     // the status line after the version and its blanks: "404 Not Found"
  HttpHeaders headers;    // names lower-cased
  BodyStream bodyStream;  // at its start once the body is complete
};

// Whether a connection can carry another exchange after a response.
enum class ConnectionVerdict { keep, close };

class ResponseReader {
 public:
  // Reads from `connection`, each line and body read within `timeout`
  // milliseconds (-1: no limit) and every read by `deadline` (the whole
  // transfer's, when one is set), counting the body's bytes in `progress`.
  ResponseReader(SocketObj& connection, int timeout, Progress& progress, Deadline deadline = {});
  ResponseReader(const ResponseReader&) = delete;
  ResponseReader& operator=(const ResponseReader&) = delete;

  // Reads the head, and the body too when `readBody` is set and the status is
  // neither 204 nor 304, which never have one; a response whose body is not
  // read leaves its bytes on the connection.
  // The status code is checked (`code`) before any body byte is read. Interim
  // responses (1xx) before it are read and dropped, headers and all; a 101
  // fails with ProtocolError "unexpected protocol switch", since nothing asked
  // for one. One response per reader.
  Response read(bool readBody, CallSite site = {});

  // What the connection is good for now; valid after `read` returned and
  // also after it raised.
  ConnectionVerdict verdict() const {
    return ended_ || closeAsked_ ? ConnectionVerdict::close : ConnectionVerdict::keep;
  }

  // The body being read: after a failure, the part that arrived.
  const BodyStream& body() const { return response_.bodyStream; }

 private:
  enum class ReadStep { headLine, chunkSizeLine, bodyData };

  // The time limit of one read: the reader's timeout for the head and the
  // body data, none of its own for a chunk-size line; the nearer of that and
  // the deadline, with the message of the one that is nearer.
  WaitLimit timeoutFor(ReadStep step) const;

  // One line of the kind `what` names ("header line", ...). A line longer
  // than kMaxLineLength fails with ProtocolError "<what> too long": read in
  // pieces, its rest would pass for a line of its own.
  std::string readLine(ReadStep step, const char* what);
  // One head, status line and header lines, into the response.
  void readHead();
  // Counts a line of the head against its bounds: ProtocolError "response
  // head too large" past kMaxHeadBytes, "too many headers" past kMaxHeaders
  // header lines.
  void countHeadLine(std::string_view line, bool headerLine);
  // By the framing the headers announce (`bodyFraming`, framing.hpp): chunks,
  // exactly Content-Length bytes, or everything up to the end of the
  // connection. Then the stream is rewound.
  void parseBody(CallSite site = {});
  // Chunks up to the last one (size 0), each followed by its line end, then
  // the trailer section up to its empty line, which must come: the end of the
  // connection before it fails ("Server terminated connection prematurely").
  // Chunk extensions and trailer fields are ignored. A trailer has the bounds
  // of a head: ProtocolError "trailer section too large", "too many trailer
  // fields".
  void parseChunks(CallSite site = {});
  void readToEnd();
  void skipTrailer();
  // Reads `size` bytes (kToTheEnd: until the connection ends) into the body;
  // returns how many arrived, fewer only when the connection ended. Each read
  // goes straight into the body's buffer and asks for as much as its free
  // room holds, never for more than the framing still allows, so a kept
  // connection is left at the next response. `flags` are those of each
  // receive.
  int64_t recvFull(int64_t size, SocketFlags flags = kGracefulDisconnect, CallSite site = {});
  // The line end after a chunk's data: CR LF or a lone LF; ProtocolError
  // "chunk data not followed by CR LF" for anything else.
  void readChunkDataEnd();
  static constexpr int64_t kToTheEnd = INT64_MAX;

  SocketObj& connection_;
  const int timeout_;
  const Deadline deadline_;
  Progress& progress_;
  Response response_;
  int64_t headBytes_ = 0;  // of the lines of the head read so far
  size_t headerLines_ = 0;
  bool ended_ = false;       // a read found the end of the connection
  bool closeAsked_ = false;  // the response says "Connection: close"
};

// The status code: the first three characters of the status text, three
// ASCII digits from 100 to 599 ("200 OK" is 200). What is no integer text
// fails with ValueError ("abc": "invalid integer: abc"); a status text
// shorter than three characters, a sign or separator ("+20 X", "2_0 X"), or a
// code outside 100..599 fails with ProtocolError "invalid status code: " and
// the status text: no code can be told from it.
int code(const Response& response, CallSite site = {});

// Waits for the first byte of a response on `connection`, within the limit
// that a reader with the same `timeout` and `deadline` gives the head. False
// when the connection ended or was reset before one came: a server may drop
// a kept connection before it has read, or answered, a request sent on it.
bool responseBegins(SocketObj& connection, int timeout, const Deadline& deadline);

// The size on a chunk-size line: hexadecimal digits up to the end or a ";".
// ProtocolError "Invalid chunk size: " + line for any other character, an
// empty line ("\r\n") included, and for a size beyond the signed 64-bit range.
int64_t parseChunkSize(std::string_view line);

}  // namespace scrap
