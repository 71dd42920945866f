// The HTTP/1.1 client that downloads a page: the client record with its
// settings and its one keep-alive connection, the request head it writes,
// redirects, and the turning of an error status into a failure.
//
//   HttpClient client = newHttpClient("agent/1.0", 5, getDefaultSSL(), -1, newHttpHeaders());
//   Bytes page = getContent(client, "http://host.test/");
//   close(client);
//
// A connection is kept for one (scheme, host name, port) triple, compared as
// typed, and reused by later requests and redirects to the same triple; TLS is
// used when the scheme is "https" in any letter case, plain TCP for "http";
// no other scheme is fetched. Redirect targets are resolved against the URL
// they came from (RFC 3986 section 5.2). Reading the response is response.hpp's part; the
// client alone opens and closes connections, keeping or closing one after a
// response as its reader says.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/body_sink.hpp"
#include "http/headers.hpp"
#include "http/progress.hpp"
#include "http/response.hpp"
#include "http/uri.hpp"
#include "net/socket.hpp"
#include "net/tls/tls.hpp"

namespace scrap {

struct HttpClient {
  Socket socket;        // the current connection, owned by the client; none or closed when not connected
  Uri currentURL;       // the URL whose scheme, host name and port the connection was made for
  HttpHeaders headers;  // sent with every request; shared with the creator, never changed here
  int maxRedirects = 5;
  std::string userAgent;  // the user-agent header; empty adds none
  int timeout = -1;       // milliseconds for each line and body read; -1 waits forever
  // Time limits set by the owner; none by default. Every connect, handshake
  // and read ends by `deadline` (the whole transfer, redirects included);
  // each connect with its TLS handshake must also be done within
  // `connectTimeout` milliseconds. Both raise TimeoutError with their own
  // message when they run out (the response reader's timeoutFor,
  // newConnection).
  Deadline deadline;
  int64_t connectTimeout = -1;
  std::string connectTimeoutExpired;
  SslContext sslContext;  // wraps https connections
  Progress progress;      // of the body being read, with the progress hook
  bool getBody = true;
  // When set, takes the body of each response it accepts as it arrives
  // (body_sink.hpp); that response's body stream stays empty.
  BodySink* bodySink = nullptr;
  // The URL the last response of `request` came from: after redirects, the
  // page's own, which its relative links are resolved against.
  Uri responseURL;
  // Opens a connection to the host and port, with the TLS handshake when
  // `tls`, done by `connected`. Empty: over the network (dial, then
  // wrapConnectedSocket with sslContext); a test or fuzzer sets one that
  // resolves and connects to peers of its own.
  std::function<Socket(const std::string& host, uint16_t port, bool tls, const Deadline& connected)>
      openConnection;

  // A connection is open and may be reused.
  bool connected() const { return socket && !isClosed(*socket); }
};

// A client with no connection yet; the header table is shared, not copied.
// `maxRedirects` must be 0 or more.
HttpClient newHttpClient(std::string_view userAgent, int maxRedirects, SslContext sslContext, int timeout,
                         HttpHeaders headers, CallSite site = {});

// GET of the URL; the body of the final response. A final status from 400 to
// 599 fails with HttpRequestError carrying the status text.
Bytes getContent(HttpClient& client, std::string_view url, CallSite site = {});

// `request` with GET, no body and no per-request headers.
Response get(HttpClient& client, std::string_view url, CallSite site = {});

// One request and the redirects after it: 301, 302, 303, 307 and 308 are
// followed at most `maxRedirects` times; when the response after them is such
// a redirect still (with a Location), ProtocolError "too many redirects". 301, 302 and 303 go on with GET
// (HEAD stays HEAD), no body, and drop Content-Length, Content-Type and Transfer-Encoding from
// `requestHeaders`; 307 and 308 repeat method and body. A move to another host (not a sub-domain) drops Host
// and Authorization from `requestHeaders`. Those deletions are seen by the caller, who shares the table; the
// client's own table is never changed. A URL holding CR or LF fails with AssertionDefect before anything is
// sent.
Response request(HttpClient& client, std::string_view url, HttpMethod method = HttpMethod::httpGet,
                 std::string_view body = {}, std::optional<HttpHeaders> requestHeaders = std::nullopt,
                 CallSite site = {});

// One exchange: connects, or reuses the connection (when a reused one ends or
// is reset before the first byte of a response, an idempotent request is sent
// once more on a new connection; a response cut after its first byte is a
// failure), sends the head and the body, reads the response, and keeps the
// connection for the next exchange
// or closes it, as the response reader decides (also when reading failed).
// Before any lookup or connection: ValueError "No uri scheme supplied." for a
// URL without a scheme, "unsupported URL scheme "S" in URL: only http and
// https can be fetched" for one other than http and https (in any letter
// case), and "no host name in URL" for one without a host.
Response requestAux(HttpClient& client, const Uri& url, HttpMethod method, std::string_view body,
                    const std::optional<HttpHeaders>& requestHeaders, CallSite site = {});

// Makes sure the client is connected for the URL's (scheme, host name, port),
// replacing a connection made for another triple. An empty port is 443 for
// https and 80 otherwise; any other port must be integer text in 0..65535
// (ValueError otherwise; nothing is dialled). A failed TLS set-up closes the
// socket and raises its error again, naming the host the certificate was
// checked against: " (TLS with HOST port PORT)".
void newConnection(HttpClient& client, const Uri& url, CallSite site = {});

// The request head: the request line (path and query as typed, except that
// blanks, control bytes, DEL and bytes from 0x80 up are percent-encoded;
// "/" in front of a path without one; never the anchor), "Host" unless the table has one
// (an IPv6 literal in brackets, the port when the URL has one), "Connection:
// Keep-Alive" unless the table has one, every entry of the table in slot
// order, one line per value, and an empty line. Lines end in CR LF.
std::string generateHeaders(const Uri& url, HttpMethod method, const HttpHeaders& headers,
                            CallSite site = {});

// A new table holding a slot-for-slot copy of `base`, in which every name of
// `overrides` (when given) has its whole value list replaced.
HttpHeaders override(const HttpHeaders& base, const std::optional<HttpHeaders>& overrides,
                     CallSite site = {});

// The statuses the client follows to their Location: 301, 302, 303, 307, 308.
bool isRedirect(int status);

// Where a redirect goes: the first "Location" value resolved against the URL
// the response came from. ProtocolError "location header expected" when it is
// absent or empty.
Uri getNewLocation(const Uri& lastURL, const HttpHeaders& headers, CallSite site = {});

// The body bytes, handed over from the response with its content codings
// undone (content_coding.hpp); HttpRequestError with the status text for a
// status from 400 to 599.
Bytes responseContent(Response& response, CallSite site = {});

// Shuts the connection when there is one (TLS close notification, then the
// descriptor); the client is not connected after, also when that raised.
// Dropping a client closes its connection too, quietly.
void close(HttpClient& client, CallSite site = {});

}  // namespace scrap
