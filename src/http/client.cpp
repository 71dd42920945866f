// The client's exchanges: connections opened and kept, the request head, redirects, error statuses.
#include "http/client.hpp"

#include <exception>

#include "http/content_coding.hpp"
#include "http/integer_text.hpp"
#include "net/tls/tls.hpp"
#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"

namespace scrap {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

namespace {

bool isTls(const Uri& url) {
  return equalsIgnoreCaseAscii(url.scheme, "https");
}

// The schemes this client speaks. Any other (ftp, file, mailto, or the
// "localhost" of "localhost:8080/x") would be sent an HTTP request it never
// asked for, or a lookup of an empty host.
bool isFetchable(const Uri& url) {
  return isTls(url) || equalsIgnoreCaseAscii(url.scheme, "http");
}

// The same host, or a sub-domain of it: credentials meant for it may follow.
bool isSameOrSubdomain(std::string_view target, std::string_view last) {
  if (target == last) return true;
  return target.size() > last.size() && target.ends_with(last) &&
         target[target.size() - last.size() - 1] == '.';
}

// Appends a part of the request target. A blank would end the target early,
// CR or LF the line, the other control bytes and DEL are refused by servers,
// and a request line is ASCII (RFC 9112 section 3.2), so those and every byte
// from 0x80 up (a Location of "/café" in UTF-8) go out percent-encoded; every
// other byte, "%" included, is sent as typed.
void appendTarget(std::string& head, std::string_view part) {
  for (char c : part) {
    auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
      head += c;
      continue;
    }
    head += '%';
    head += kUpperHexDigits[byte >> 4];
    head += kUpperHexDigits[byte & 0xF];
  }
}

// The client's connection was made for the URL's scheme, host name and port,
// each compared as typed, and is still open.
bool isConnectedFor(const HttpClient& client, const Uri& url) {
  const Uri& current = client.currentURL;
  return client.connected() && current.hostname == url.hostname && current.scheme == url.scheme &&
         current.port == url.port;
}

// RFC 9110 section 9.2.2: a request that may be sent twice.
bool isIdempotent(HttpMethod method) {
  switch (method) {
    case HttpMethod::httpGet:
    case HttpMethod::httpHead:
    case HttpMethod::httpPut:
    case HttpMethod::httpDelete:
    case HttpMethod::httpOptions:
    case HttpMethod::httpTrace:
      return true;
    default:
      return false;
  }
}

// Where a redirect leads, and with which method and body.
struct NextRequest {
  Uri target;
  HttpMethod method;
  std::string_view body;
};

// The request that follows a redirect with `status` from `lastURL`, given the
// method and body first requested. Drops the per-request headers that no
// longer apply; the caller, who shares that table, sees the deletions.
NextRequest followRedirect(int status, const Uri& lastURL, const HttpHeaders& responseHeaders,
                           HttpMethod method, std::string_view body,
                           std::optional<HttpHeaders>& requestHeaders) {
  NextRequest next{getNewLocation(lastURL, responseHeaders), method, body};
  if (status == 301 || status == 302 || status == 303) {
    // A see-other style redirect fetches the new place; it does not repeat the submission.
    next.method = method == HttpMethod::httpHead ? HttpMethod::httpHead : HttpMethod::httpGet;
    next.body = {};
    if (requestHeaders) {
      requestHeaders->del("Content-Length");
      requestHeaders->del("Content-Type");
      requestHeaders->del("Transfer-Encoding");
    }
  }
  if (requestHeaders && !isSameOrSubdomain(next.target.hostname, lastURL.hostname)) {
    requestHeaders->del("Host");
    requestHeaders->del("Authorization");
  }
  return next;
}

// The request head and body, with the length and user-agent headers the
// client adds when the tables have none.
void sendRequest(HttpClient& client, const Uri& url, HttpMethod method, std::string_view body,
                 const std::optional<HttpHeaders>& requestHeaders) {
  HttpHeaders headers = override(client.headers, requestHeaders);
  if (!headers.hasKey("Content-Length")) {
    if (!body.empty())
      headers.set("Content-Length", std::to_string(body.size()));
    else if (method != HttpMethod::httpGet && method != HttpMethod::httpHead)
      headers.set("Content-Length", "0");
  }
  if (!headers.hasKey("user-agent") && !client.userAgent.empty()) headers.set("User-Agent", client.userAgent);
  send(*client.socket, generateHeaders(url, method, headers));
  if (!body.empty()) send(*client.socket, body);
}

// Reads the response off the connection, then keeps the connection or closes
// it as the reader decides, also when the response could not be read.
Response readResponse(HttpClient& client, const Uri& url, bool readBody) {
  ResponseReader reader(*client.socket, client.timeout, client.progress, client.deadline);
  reader.streamBodyTo(client.bodySink, &url);
  Response response;
  try {
    response = reader.read(readBody);
  } catch (const Exception&) {
    if (reader.verdict() == ConnectionVerdict::close) close(client);
    throw;
  }
  if (reader.verdict() == ConnectionVerdict::close) close(client);
  return response;
}

// Resolves and connects, then makes the TLS handshake when asked. No frame of
// its own: a failure shows under newConnection, the step the caller knows.
Socket connectOverNetwork(const HttpClient& client, const std::string& host, uint16_t port, bool tls,
                          const Deadline& connected) {
  Socket socket = dial(host, port, Protocol::tcp, waitUntil(connected));
  if (!tls) return socket;
  try {
    wrapConnectedSocket(client.sslContext, *socket, SslHandshakeType::handshakeAsClient, host,
                        waitUntil(connected));
  } catch (Exception& error) {
    // The handshake's failure is the one worth reporting: dropping the
    // socket closes it quietly, as a failure of that clean-up would only
    // hide the first one. A failure of the connection or its certificate
    // names the host the certificate was checked against.
    socket.reset();
    if (dynamic_cast<SslError*>(&error) || dynamic_cast<OSError*>(&error) ||
        dynamic_cast<TimeoutError*>(&error))
      error.addPlace("TLS with " + host + " port " + std::to_string(port));
    reraise(error);
  }
  return socket;
}

}  // namespace

HttpClient newHttpClient(std::string_view userAgent, int maxRedirects, SslContext sslContext, int timeout,
                         HttpHeaders headers, CallSite site) {
  SCRAP_FRAME("newHttpClient", site);
  SCRAP_ASSERT(maxRedirects >= 0, "the redirect budget cannot be negative");
  HttpClient client;
  client.headers = std::move(headers);
  client.maxRedirects = maxRedirects;
  client.userAgent = userAgent;
  client.timeout = timeout;
  client.sslContext = std::move(sslContext);
  return client;
}

Bytes getContent(HttpClient& client, std::string_view url, CallSite site) {
  SCRAP_FRAME("getContent", site);
  Response response = get(client, url);
  return responseContent(response);
}

Response get(HttpClient& client, std::string_view url, CallSite site) {
  SCRAP_FRAME("get", site);
  return request(client, url, HttpMethod::httpGet);
}

Response request(HttpClient& client, std::string_view url, HttpMethod method, std::string_view body,
                 std::optional<HttpHeaders> requestHeaders, CallSite site) {
  SCRAP_FRAME("request", site);
  SCRAP_ASSERT(url.find_first_of("\r\n") == std::string_view::npos,
               "url shouldn't contain any newline characters");
  Uri lastURL = parseUri(url);
  Response response = requestAux(client, lastURL, method, body, requestHeaders);
  const int maxRedirects = client.maxRedirects;  // read once
  for (int i = 1; i <= maxRedirects; ++i) {
    int status = code(response);
    if (!isRedirect(status)) break;
    NextRequest next = followRedirect(status, lastURL, response.headers, method, body, requestHeaders);
    response = requestAux(client, next.target, next.method, next.body, requestHeaders);
    lastURL = std::move(next.target);
  }
  // A redirect past the budget is no page: its body is the server's note
  // about the move, and a loop would otherwise end as a success.
  if (isRedirect(code(response)) && !toString(response.headers.getOrDefault("Location")).empty())
    httpError("too many redirects");
  client.responseURL = std::move(lastURL);
  return response;
}

Response requestAux(HttpClient& client, const Uri& url, HttpMethod method, std::string_view body,
                    const std::optional<HttpHeaders>& requestHeaders, CallSite site) {
  SCRAP_FRAME("requestAux", site);
  const bool reused = isConnectedFor(client, url);  // asked before newConnection decides
  if (url.scheme.empty()) raise(ValueError("No uri scheme supplied."));
  if (!isFetchable(url))
    raise(ValueError("unsupported URL scheme \"" + url.scheme + "\" in " + toString(url) +
                     ": only http and https can be fetched"));
  if (url.hostname.empty()) raise(ValueError("no host name in " + toString(url)));
  newConnection(client, url);
  sendRequest(client, url, method, body, requestHeaders);
  // A server may close a kept connection whenever it likes, also while a
  // request is on its way, before it has read or answered it. When nothing
  // at all of a response came, the request is sent once more on a new
  // connection (RFC 9112 section 9.3.1), if asking twice is harmless.
  if (reused && isIdempotent(method) && !responseBegins(*client.socket, client.timeout, client.deadline)) {
    client.socket.reset();  // quietly: the peer is gone
    newConnection(client, url);
    sendRequest(client, url, method, body, requestHeaders);
  }
  bool readBody = client.getBody && method != HttpMethod::httpHead && method != HttpMethod::httpConnect;
  return readResponse(client, url, readBody);
}

void newConnection(HttpClient& client, const Uri& url, CallSite site) {
  SCRAP_FRAME("newConnection", site);
  if (isConnectedFor(client, url)) return;
  bool tls = isTls(url);
  if (client.connected()) close(client);
  // A port beyond 16 bits names no port: taking its low bits would connect
  // somewhere the URL does not say.
  uint16_t port = url.port.empty() ? (tls ? 443 : 80) : parsePort(url.port);
  // The connect and the handshake share one limit, within the transfer's.
  const Deadline connected =
      earlier(Deadline::after(client.connectTimeout, client.connectTimeoutExpired), client.deadline);
  client.socket = client.openConnection ? client.openConnection(url.hostname, port, tls, connected)
                                        : connectOverNetwork(client, url.hostname, port, tls, connected);
  client.currentURL = url;
}

std::string generateHeaders(const Uri& url, HttpMethod method, const HttpHeaders& headers, CallSite site) {
  SCRAP_FRAME("generateHeaders", site);
  std::string head;
  head.reserve(256);
  head += toString(method);
  head += ' ';
  if (!url.path.starts_with('/')) head += '/';
  appendTarget(head, url.path);
  if (!url.query.empty()) {
    head += '?';
    appendTarget(head, url.query);
  }
  head += " HTTP/1.1\r\n";
  if (!headers.hasKey("Host")) {
    // RFC 9110 section 7.2: the Host field writes an IPv6 literal in brackets,
    // or its colons could not be told from the port's.
    bool bracketed = url.hostname.find(':') != std::string::npos;
    head += "Host: ";
    if (bracketed) head += '[';
    head += url.hostname;
    if (bracketed) head += ']';
    if (!url.port.empty()) {
      head += ':';
      head += url.port;
    }
    head += "\r\n";
  }
  if (!headers.hasKey("Connection")) head += "Connection: Keep-Alive\r\n";
  for (auto [name, value] : headers) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

HttpHeaders override(const HttpHeaders& base, const std::optional<HttpHeaders>& overrides, CallSite site) {
  SCRAP_FRAME("override", site);
  HttpHeaders result = newHttpHeaders(false);
  result.copyFrom(base);
  if (!overrides) return result;
  // The walk yields a name once per value, the values of a name one after
  // another: its whole list replaces the copy's at its first value.
  const std::string* previous = nullptr;
  for (auto [name, value] : *overrides) {
    if (previous && *previous == name) continue;
    result.set(name, (*overrides)[name]);
    previous = &name;
  }
  return result;
}

Uri getNewLocation(const Uri& lastURL, const HttpHeaders& headers, CallSite site) {
  SCRAP_FRAME("getNewLocation", site);
  std::string location = toString(headers.getOrDefault("Location"));
  if (location.empty()) httpError("location header expected");
  // RFC 3986 section 5.2: a relative reference is resolved against the URL
  // it came from, so "next" lands in the same directory and "?a=1" or
  // "//other.host/x" keep what they do not replace.
  return resolveReference(lastURL, parseUri(location));
}

Bytes responseContent(Response& response, CallSite site) {
  SCRAP_FRAME("responseContent", site);
  int status = code(response);
  if (is4xx(status) || is5xx(status)) raise(HttpRequestError(response.status));
  response.bodyStream.rewind();
  return decodeContent(response.headers, response.bodyStream.takeAll());
}

void close(HttpClient& client, CallSite site) {
  SCRAP_FRAME("close", site);
  if (!client.connected()) return;
  // Not connected from here on even when the TLS shutdown fails: the
  // descriptor is released either way.
  close(*client.socket);
}

}  // namespace scrap
