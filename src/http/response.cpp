#include "http/response.hpp"

#include <limits>

#include "http/client.hpp"
#include "http/framing.hpp"
#include "http/integer_text.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

// The blanks stripped around a header value and skipped after the version.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII case-insensitive equality with a lower-case word.
bool equalsWord(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (asciiLower(text[i]) != lowerWord[i]) return false;
  return true;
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
  if (line.size() < 5 || !equalsWord(line.substr(0, 5), "http/"))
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
  if (response.headers.len() > kMaxHeaders) httpError("too many headers");
}

// The rest of the connection, in blocks; a short block means it has ended.
void readToEnd(HttpClient& client) {
  for (;;) {
    int64_t count = recvFull(client, kReadBlock, client.timeout, true);
    if (count < kReadBlock) break;
  }
  close(client);
}

// RFC 9112 section 7.1.2: the last chunk is followed by a trailer section,
// field lines ended by an empty line. Nothing in it is used, but it is read
// to its end, so that a kept-alive connection is left at the next response
// rather than inside this one's trailer.
void skipTrailer(HttpClient& client) {
  for (;;) {
    std::string line = recvLine(*client.socket, client.timeout, kGracefulDisconnect, kMaxLineLength);
    if (line == "\r\n") return;
    if (line.empty()) {
      close(client);  // the connection ended
      return;
    }
  }
}

}  // namespace

void httpError(std::string message, CallSite site) {
  SCRAP_FRAME("httpError", site);
  raise(ProtocolError(std::move(message)));
}

int code(const Response& response, CallSite site) {
  SCRAP_FRAME("code", site);
  const std::string& status = response.status;
  if (status.size() < 3) httpError("invalid status code: " + status);
  int64_t value = parseInteger(std::string_view(status).substr(0, 3));
  if (value < 0 || value > 599) httpError("invalid status code: " + status);
  return static_cast<int>(value);
}

Response parseResponse(HttpClient& client, bool readBody, CallSite site) {
  SCRAP_FRAME("parseResponse", site);
  Response response;
  response.headers = newHttpHeaders(false);
  bool headComplete = false;
  bool statusLine = true;
  std::string line;
  for (;;) {
    line = recvLine(*client.socket, client.timeout, kGracefulDisconnect, kMaxLineLength);
    if (line.empty()) {
      close(client);  // the peer closed
      break;
    }
    if (line == "\r\n") {
      headComplete = true;
      break;
    }
    if (statusLine) {
      parseStatusLine(response, line);
      statusLine = false;
    } else {
      parseHeaderLine(response, line);
    }
  }
  if (!headComplete) httpError("Connection was closed before full request has been made");
  // A status that yields no code ends the request here, before any body byte
  // is taken for a body it may not have.
  int status = code(response);
  if (readBody && status != 204) {
    client.bodyStream = response.bodyStream;
    parseBody(client, response.headers, response.version);
  }
  return response;
}

void parseBody(HttpClient& client, const HttpHeaders& headers, [[maybe_unused]] std::string_view version,
               CallSite site) {
  SCRAP_FRAME("parseBody", site);
  client.contentTotal = 0;
  client.contentProgress = 0;
  client.oneSecondProgress = 0;
  client.lastProgressReport = {};
  // Connection options are compared ignoring ASCII case (RFC 9110 section 7.6.1).
  BodyFraming framing = bodyFraming(headers);
  bool closeAfter = framing.closeAfter || equalsWord(firstValue(headers, "Connection"), "close");
  if (framing.kind == BodyFraming::Kind::chunks) {
    parseChunks(client);
  } else if (framing.kind == BodyFraming::Kind::length) {
    client.contentTotal = framing.length;
    if (client.contentTotal > 0) {
      int64_t received = recvFull(client, client.contentTotal, client.timeout, true);
      if (received == 0) {
        close(client);
        httpError("Got disconnected while trying to read body.");
      }
      if (received != client.contentTotal)
        httpError("Received length doesn't match expected length. Wanted " +
                  std::to_string(client.contentTotal) + " got: " + std::to_string(received));
    }
  } else {
    // RFC 9112 section 6.3: without chunks or a length the body of a response
    // is everything up to the end of the connection, whatever the
    // Connection header says; stopping early would leave its bytes in front
    // of the next response. So neither the version nor the header decides.
    readToEnd(client);
  }
  client.bodyStream->rewind();
  if (closeAfter) close(client);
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

void parseChunks(HttpClient& client, CallSite site) {
  SCRAP_FRAME("parseChunks", site);
  for (;;) {
    // The size line has no deadline, unlike the head and the chunk data.
    std::string line = recvLine(*client.socket, -1, kGracefulDisconnect, kMaxLineLength);
    if (line.empty()) httpError("Server terminated connection prematurely");
    int64_t size = parseChunkSize(line);
    if (size <= 0) {
      skipTrailer(client);
      return;
    }
    if (recvFull(client, size, client.timeout, true) != size)
      httpError("Server terminated connection prematurely");
    if (recvFull(client, 2, client.timeout, false) != 2)
      httpError("Server terminated connection prematurely");
  }
}

int64_t recvFull(HttpClient& client, int64_t size, int timeout, bool keep, CallSite site) {
  SCRAP_FRAME("recvFull", site);
  BodyStream& stream = *client.bodyStream;
  char discard[kReadBlock];
  int64_t count = 0;
  while (count < size) {
    int64_t want = std::min(size - count, kReadBlock);
    char* into = keep ? stream.appendSpace(static_cast<size_t>(want), size - count) : discard;
    int64_t got = recvInto(*client.socket, into, want, timeout, kGracefulDisconnect);
    if (keep) stream.commit(static_cast<size_t>(got));
    if (got == 0) {
      close(client);
      return count;
    }
    count += got;
    reportProgress(client, got);
  }
  return count;
}

void reportProgress(HttpClient& client, int64_t count, CallSite site) {
  SCRAP_FRAME("reportProgress", site);
  client.contentProgress += count;
  client.oneSecondProgress += count;
  // Without a callback there is nothing to report, so the clock is not read.
  if (!client.onProgressChanged) return;
  auto now = std::chrono::steady_clock::now();
  if (now - client.lastProgressReport < std::chrono::seconds(1)) return;
  client.onProgressChanged(client.contentTotal, client.contentProgress, client.oneSecondProgress);
  client.oneSecondProgress = 0;
  client.lastProgressReport = now;
}

}  // namespace scrap
