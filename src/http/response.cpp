#include "http/response.hpp"

#include <algorithm>
#include <limits>

#include "http/framing.hpp"
#include "http/integer_text.hpp"
#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

// "HTTP/" in any letter case, then "1.1" or "1.0"; the rest after blanks is
// the status text. The version ends there: "HTTP/1.10" is no version 1.1.
void parseStatusLine(Response& response, std::string_view line) {
  if (line.size() < 5 || !equalsIgnoreCaseAscii(line.substr(0, 5), "http/"))
    httpError("invalid http version, `" + std::string(line) + "`");
  std::string_view version = line.substr(5, 3);
  if (version != "1.1" && version != "1.0") httpError("unsupported http version");
  if (line.size() > 8 && !isBlank(line[8])) {
    size_t end = 8;
    while (end < line.size() && !isBlank(line[end]))
      ++end;
    httpError("unsupported http version: " + std::string(line.substr(0, end)));
  }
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
  std::string_view digits = std::string_view(status).substr(0, 3);
  int64_t value = parseInteger(digits);  // what is no number at all fails as such
  // RFC 9110 section 15: three digits, the first naming the class; a sign or
  // a separator ("+20", "2_0") is no status code.
  bool threeDigits = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!threeDigits || value < 100 || value > 599) httpError("invalid status code: " + status);
  return static_cast<int>(value);
}

bool responseBegins(SocketObj& connection, int timeout, const Deadline& deadline) {
  return awaitByte(connection, waitUntil(deadline, timeout), "readLine") == Arrival::byte;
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
  // RFC 9112 section 6.3: a 204 or 304 ends with its head, whatever its
  // headers announce.
  if (readBody && status != 204 && status != 304) parseBody();
  if (!connectionPersists(response_.headers, response_.version)) closeAsked_ = true;
  return std::move(response_);
}

void ResponseReader::parseBody(CallSite site) {
  SCRAP_FRAME("parseBody", site);
  resetProgress(progress_);
  const HttpHeaders& headers = response_.headers;
  BodyFraming framing = bodyFraming(headers);
  if (framing.kind == BodyFraming::Kind::chunks) {
    parseChunks();
  } else if (framing.kind == BodyFraming::Kind::length) {
    progress_.contentTotal = framing.length;
    if (progress_.contentTotal > 0) {
      int64_t received = recvFull(progress_.contentTotal);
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
  // Two framings leave the connection unusable once the body is complete; a
  // response that failed on the way is judged by what its reads found.
  closeAsked_ = framing.closeAfter;
}

// The rest of the connection. Its end must be the peer's orderly close: a
// reset, or a TLS session ended without its close notification, may have cut
// the body (RFC 9112 section 9.8), so such an end fails rather than yield a
// page that may be partial.
void ResponseReader::readToEnd() {
  ended_ = true;  // whatever comes, the connection is done with
  recvFull(kToTheEnd, kToTheOrderlyEnd);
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
      // The message ends with the trailer's empty line: without it, the
      // body may have been cut anywhere after a chunk.
      ended_ = true;
      httpError("Server terminated connection prematurely");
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
    if (c == ';') break;
    const int digit = hexDigitValue(c);
    if (digit < 0) httpError("Invalid chunk size: " + std::string(line));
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
    if (recvFull(size) != size) httpError("Server terminated connection prematurely");
    readChunkDataEnd();
  }
}

// RFC 9112 sections 2.2 and 7.1: the data ends with CR LF, and a lone LF is
// read as a line end too. Anything else there means the size was wrong, and
// the bytes taken for data may not be the page's.
void ResponseReader::readChunkDataEnd() {
  char byte = 0;
  auto next = [&] {
    int64_t got = recvSome(connection_, &byte, 1, timeoutFor(ReadStep::bodyData), kGracefulDisconnect);
    if (got == 0) {
      ended_ = true;
      httpError("Server terminated connection prematurely");
    }
    reportProgress(progress_, got);
  };
  next();
  if (byte == '\r') next();
  if (byte != '\n') httpError("chunk data not followed by CR LF");
}

int64_t ResponseReader::recvFull(int64_t size, SocketFlags flags, CallSite site) {
  SCRAP_FRAME("recvFull", site);
  BodyStream& stream = response_.bodyStream;
  // A length is believed for reserving room (within the stream's bound); the
  // rest of a connection has none.
  const bool announced = size != kToTheEnd;
  int64_t count = 0;
  while (count < size) {
    int64_t rest = size - count;
    std::span<char> into = stream.appendRoom(static_cast<size_t>(std::min(rest, kReadBlock)),
                                             static_cast<size_t>(rest), announced ? rest : 0);
    int64_t got = recvSome(connection_, into.data(), static_cast<int64_t>(into.size()),
                           timeoutFor(ReadStep::bodyData), flags);
    stream.commit(static_cast<size_t>(got));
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
