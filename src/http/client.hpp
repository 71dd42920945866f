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
// used when the scheme is "https" in any letter case, plain TCP for every
// other scheme. Redirect targets are resolved against the URL they came from
// (RFC 3986 section 5.2). Reading the response is response.hpp's part.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/body_stream.hpp"
#include "http/headers.hpp"
#include "http/response.hpp"
#include "http/uri.hpp"
#include "net/socket.hpp"

namespace scrap {

// Called with the content total, the bytes read so far and the bytes read
// since the previous call, at most once a second while a body is read.
using ProgressChangedProc = std::function<void(int64_t total, int64_t progress, int64_t speed)>;

struct HttpClient {
  Socket socket;           // the current connection, meaningful while connected
  bool connected = false;  // a connection is open and may be reused
  Uri currentURL;          // the URL whose scheme, host name and port the connection was made for
  HttpHeaders headers;     // sent with every request; shared with the creator, never changed here
  int maxRedirects = 5;
  std::string userAgent;  // the user-agent header; empty adds none
  int timeout = -1;       // milliseconds for each line and body read; -1 waits forever
  ProgressChangedProc onProgressChanged;
  SslContext sslContext;  // wraps https connections
  // Kept by the response reader for the body being read.
  int64_t contentTotal = 0;  // its Content-Length, else 0
  int64_t contentProgress = 0;
  int64_t oneSecondProgress = 0;
  std::chrono::steady_clock::time_point lastProgressReport{};
  BodyStreamRef bodyStream = newBodyStream();  // where the current response's body goes
  bool getBody = true;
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

// One exchange: connects (or reuses the connection), sends the head and the
// body, reads the response. ValueError "No uri scheme supplied." for a URL
// without a scheme, before any connection is made.
Response requestAux(HttpClient& client, const Uri& url, HttpMethod method, std::string_view body,
                    const std::optional<HttpHeaders>& requestHeaders, CallSite site = {});

// Makes sure the client is connected for the URL's (scheme, host name, port),
// replacing a connection made for another triple. An empty port is 443 for
// https and 80 otherwise; any other port must be integer text in 0..65535
// (ValueError otherwise; nothing is dialled). A failed TLS set-up closes the
// socket and raises its error again.
void newConnection(HttpClient& client, const Uri& url, CallSite site = {});

// The request head: the request line (path and query as typed, "/" in front
// of a path without one, never the anchor), "Host" unless the table has one
// (an IPv6 literal in brackets, the port when the URL has one), "Connection:
// Keep-Alive" unless the table has one, every entry of the table in slot
// order, one line per value, and an empty line. Lines end in CR LF.
std::string generateHeaders(const Uri& url, HttpMethod method, const HttpHeaders& headers,
                            CallSite site = {});

// A new table holding a slot-for-slot copy of `base`, in which every name of
// `overrides` (when given) has its whole value list replaced.
HttpHeaders override(const HttpHeaders& base, const std::optional<HttpHeaders>& overrides,
                     CallSite site = {});

// Where a redirect goes: the first "Location" value resolved against the URL
// the response came from. ProtocolError "location header expected" when it is
// absent or empty.
Uri getNewLocation(const Uri& lastURL, const HttpHeaders& headers, CallSite site = {});

// The body bytes, handed over from the response; HttpRequestError with the
// status text for a status from 400 to 599.
Bytes responseContent(Response& response, CallSite site = {});

// Shuts the connection when there is one; the client is not connected after.
void close(HttpClient& client, CallSite site = {});

}  // namespace scrap
