#include "http/response.hpp"

#include <limits>

#include "http/framing.hpp"
#include "http/integer_text.hpp"
#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

// The blanks stripped around a header value and skipped after the version.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimBlanks(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && isBlank(text[first]))
    ++first;
  size_t last = text.size();
  while (last > first && isBlank(text[last - 1]))
    --last;
  return text.substr(first, last - first);
}

std::string firstValue(const HttpHeaders& headers, std::string_view name) {
  return toString(headers.getOrDefault(name));
}

// "HTTP/" in any letter case, then "1.1" or "1.0"; the rest after blanks is
// the status text. Only three characters follow the slash, so "HTTP/1.10"
// is version 1.1 with a status text starting at "0".
void parseStatusLine(Response& response, std::string_view line) {
  if (line.size() < 5 || !equalsIgnoreCaseAscii(line.substr(0, 5), "http/"))
    httpError("invalid http version, `" + std::string(line) + "`");
  std::string_view version = line.substr(5, 3);
  if (version != "1.1" && version != "1.0") httpError("unsupported http version");
  response.version = version;
  size_t i = 8;
  while (i < line.size() && isBlank(line[i]))
    ++i;
  response.status = line.substr(i);
}

// The name is everything before the first colon, blanks included; the value
// everything after it without the blanks around it.
void parseHeaderLine(Response& response, std::string_view line) {
  size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) httpError("invalid headers");
  response.headers.add(line.substr(0, colon), trimBlanks(line.substr(colon + 1)));
}

}  // namespace

int code(const Response& response, CallSite site) {
  SCRAP_FRAME("code", site);
  const std::string& status = response.status;
  if (status.size() < 3) httpError("invalid status code: " + status);
  int64_t value = parseInteger(std::string_view(status).substr(0, 3));
  if (value < 0 || value > 599) httpError("invalid status code: " + status);
  return static_cast<int>(value);
}

ResponseReader::ResponseReader(SocketObj& connection, int timeout, Progress& progress, Deadline deadline)
    : connection_(connection), timeout_(timeout), deadline_(std::move(deadline)), progress_(progress) {
  response_.headers = newHttpHeaders(false);
}

WaitLimit ResponseReader::timeoutFor(ReadStep step) const {
  // The size line has no timeout of its own, unlike the head and the chunk
  // data; the transfer's deadline holds for every read.
  return waitUntil(deadline_, step == ReadStep::chunkSizeLine ? -1 : timeout_);
}

std::string ResponseReader::readLine(ReadStep step, const char* what) {
  std::string line = recvLine(connection_, timeoutFor(step), kGracefulDisconnect, kMaxLineLength);
  // The line reader hands out a longer line cut after one byte more.
  if (static_cast<int64_t>(line.size()) > kMaxLineLength) httpError(std::string(what) + " too long");
  return line;
}

// Every line is counted before it is kept, so the table never holds more
// than the bounds allow; repeated names count too, since each value is kept.
void ResponseReader::countHeadLine(std::string_view line, bool headerLine) {
  headBytes_ += static_cast<int64_t>(line.size());
  if (headBytes_ > kMaxHeadBytes) httpError("response head too large");
  if (headerLine && ++headerLines_ > kMaxHeaders) httpError("too many headers");
}

void ResponseReader::readHead() {
  bool headComplete = false;
  bool statusLine = true;
  std::string line;
  for (;;) {
    line = readLine(ReadStep::headLine, statusLine ? "status line" : "header line");
    if (line.empty()) {
      ended_ = true;  // the peer closed
      break;
    }
    if (line == "\r\n") {
      headComplete = true;
      break;
    }
    countHeadLine(line, !statusLine);
    if (statusLine) {
      parseStatusLine(response_, line);
      statusLine = false;
    } else {
      parseHeaderLine(response_, line);
    }
  }
  if (!headComplete) httpError("Connection was closed before full request has been made");
}

Response ResponseReader::read(bool readBody, CallSite site) {
  SCRAP_FRAME("parseResponse", site);
  // RFC 9110 section 15.2: interim responses (1xx) may come before the
  // final one, which answers the request; they are read and dropped. Their
  // heads count against the same bounds, so an endless row of them ends too.
  // A status that yields no code ends the request here, before any body byte
  // is taken for a body it may not have.
  int status = 0;
  for (;;) {
    readHead();
    status = code(response_);
    if (status < 100 || status > 199) break;
    if (status == 101) {
      closeAsked_ = true;  // what follows would be another protocol
      httpError("unexpected protocol switch");
    }
    response_.version.clear();
    response_.status.clear();
    response_.headers = newHttpHeaders(false);
  }
  if (readBody && status != 204) parseBody();
  return std::move(response_);
}

void ResponseReader::parseBody(CallSite site) {
  SCRAP_FRAME("parseBody", site);
  resetProgress(progress_);
  streaming_ = sink_ && url_ && sink_->begin(*url_, response_);
  const HttpHeaders& headers = response_.headers;
  // Connection options are compared ignoring ASCII case (RFC 9110 section 7.6.1).
  BodyFraming framing = bodyFraming(headers);
  bool closeAfter = framing.closeAfter || equalsIgnoreCaseAscii(firstValue(headers, "Connection"), "close");
  if (framing.kind == BodyFraming::Kind::chunks) {
    parseChunks();
  } else if (framing.kind == BodyFraming::Kind::length) {
    progress_.contentTotal = framing.length;
    if (progress_.contentTotal > 0) {
      int64_t received = recvFull(progress_.contentTotal, true);
      if (received == 0) httpError("Got disconnected while trying to read body.");
      if (received != progress_.contentTotal)
        httpError("Received length doesn't match expected length. Wanted " +
                  std::to_string(progress_.contentTotal) + " got: " + std::to_string(received));
    }
  } else {
    // RFC 9112 section 6.3: without chunks or a length the body of a response
    // is everything up to the end of the connection, whatever the
    // Connection header says; stopping early would leave its bytes in front
    // of the next response. So neither the version nor the header decides.
    readToEnd();
  }
  response_.bodyStream.rewind();
  // The peer's "close" is honoured once its body is complete; a response that
  // failed on the way is judged by what its reads found.
  closeAsked_ = closeAfter;
}

// The rest of the connection. Its end must be the peer's orderly close: a
// reset, or a TLS session ended without its close notification, may have cut
// the body (RFC 9112 section 9.8), so such an end fails rather than yield a
// page that may be partial.
void ResponseReader::readToEnd() {
  ended_ = true;  // whatever comes, the connection is done with
  recvFull(kToTheEnd, true, kToTheOrderlyEnd);
}

// RFC 9112 section 7.1.2: the last chunk is followed by a trailer section,
// field lines ended by an empty line. Nothing in it is used, but it is read
// to its end, so that a kept-alive connection is left at the next response
// rather than inside this one's trailer. Its fields are not kept, but an
// endless trailer would never let the response end: it has the bounds of a
// head.
void ResponseReader::skipTrailer() {
  int64_t bytes = 0;
  size_t lines = 0;
  for (;;) {
    std::string line = readLine(ReadStep::headLine, "trailer line");
    if (line == "\r\n") return;
    if (line.empty()) {
      ended_ = true;  // the connection ended
      return;
    }
    bytes += static_cast<int64_t>(line.size());
    if (bytes > kMaxHeadBytes) httpError("trailer section too large");
    if (++lines > kMaxHeaders) httpError("too many trailer fields");
  }
}

int64_t parseChunkSize(std::string_view line) {
  // RFC 9112 section 7.1: chunk-size is hexadecimal digits, optionally
  // followed by ";" and chunk extensions.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t size = 0;
  for (char c : line) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c == ';') {
      break;
    } else {
      httpError("Invalid chunk size: " + std::string(line));
    }
    // A size that does not fit would wrap to a wrong one, maybe negative,
    // which would end the body early and read the rest as the next response.
    if (size > (kMax - digit) / 16) httpError("Invalid chunk size: " + std::string(line));
    size = size * 16 + digit;
  }
  return size;
}

void ResponseReader::parseChunks(CallSite site) {
  SCRAP_FRAME("parseChunks", site);
  for (;;) {
    // The connection ending here fails the response without a verdict to
    // close it: the failure ends the download, and the flow closes the client.
    std::string line = readLine(ReadStep::chunkSizeLine, "chunk size line");
    if (line.empty()) httpError("Server terminated connection prematurely");
    int64_t size = parseChunkSize(line);
    if (size <= 0) {
      skipTrailer();
      return;
    }
    if (recvFull(size, true) != size) httpError("Server terminated connection prematurely");
    if (recvFull(2, false) != 2) httpError("Server terminated connection prematurely");
  }
}

int64_t ResponseReader::recvFull(int64_t size, bool keep, SocketFlags flags, CallSite site) {
  SCRAP_FRAME("recvFull", site);
  BodyStream& stream = response_.bodyStream;
  // Only the two bytes after a chunk's data are dropped.
  char discard[16];
  // A length is believed for reserving room (within the stream's bound); the
  // rest of a connection has none.
  const bool announced = size != kToTheEnd;
  int64_t count = 0;
  while (count < size) {
    int64_t rest = size - count;
    std::span<char> into(discard, static_cast<size_t>(std::min<int64_t>(rest, sizeof discard)));
    if (keep && streaming_) {
      // One block, reused for every read: the sink has each piece before the
      // next read.
      into = stream.appendRoom(static_cast<size_t>(std::min(rest, kStreamBlock)),
                               static_cast<size_t>(std::min(rest, kStreamBlock)), kStreamBlock);
    } else if (keep) {
      into = stream.appendRoom(static_cast<size_t>(std::min(rest, kReadBlock)), static_cast<size_t>(rest),
                               announced ? rest : 0);
    }
    int64_t got = recvSome(connection_, into.data(), static_cast<int64_t>(into.size()),
                           timeoutFor(ReadStep::bodyData), flags);
    if (keep && streaming_) {
      stream.commit(0);
      if (got > 0) sink_->piece(std::string_view(into.data(), static_cast<size_t>(got)));
    } else if (keep) {
      stream.commit(static_cast<size_t>(got));
    }
    if (got == 0) {
      ended_ = true;
      return count;
    }
    count += got;
    reportProgress(progress_, got);
  }
  return count;
}

}  // namespace scrap
