// Error kinds of the system and the way they are raised.
//
// Every failure is a C++ exception derived from `Exception`. Recoverable
// errors (`CatchableError` and below) stand for bad input, failed I/O and
// failed peers; defects (`Defect` and below) for a failed internal check.
// Each kind below says what its messages look like and where it is raised;
// docs/errors.md has the same table. Every kind that reaches the top of the
// program ends the run with the report of runtime/report.hpp and status 1.
// Nothing below the program flow catches an error except to clean up and raise
// the same error again with `reraise`, which marks the second raise in the
// trace. `raise` records the frame chain (see frames.hpp) the first time an
// error is raised, and links the error that was being handled as `previous`.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/call_site.hpp"

namespace scrap {

struct TraceEntry {
  enum class Kind : uint8_t { frame, reraiseBegin, reraiseEnd };
  Kind kind = Kind::frame;
  const char* procName = "";
  const char* fileName = "";
  int line = 0;
};

class Exception : public std::exception {
 public:
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  // Says where the failure happened, after the message: " (PLACE)". For a
  // layer that knows the place (a host and port) when the error passes it.
  void addPlace(std::string_view place);
  const char* kindName() const { return kindName_; }
  const std::vector<TraceEntry>& trace() const { return trace_; }
  // The error that was being handled when this one was raised, if any.
  const std::exception_ptr& previous() const { return previous_; }

 protected:
  Exception(const char* kindName, std::string message) : kindName_(kindName), message_(std::move(message)) {}

 private:
  friend void recordRaise(Exception&, CallSite);
  friend void recordReraise(Exception&, CallSite);
  const char* kindName_;
  std::string message_;
  std::vector<TraceEntry> trace_;
  std::exception_ptr previous_;
};

// Declares an error kind whose constructor takes the message; the protected
// constructor lets a further kind pass its own name up.
#define SCRAP_ERROR_KIND(Name, Base)                                                \
  class Name : public Base {                                                        \
   public:                                                                          \
    explicit Name(std::string message) : Base(#Name, std::move(message)) {}         \
                                                                                    \
   protected:                                                                       \
    Name(const char* kind, std::string message) : Base(kind, std::move(message)) {} \
  }

// The two families; nothing raises them as such.
SCRAP_ERROR_KIND(CatchableError, Exception);
SCRAP_ERROR_KIND(Defect, Exception);

// A failed operating-system call; carries the system's error code. Message:
// the system's text for the code ("Connection refused"), then, for some, a
// line of its own "Additional info: ..." (newOSError); a failed connect adds
// " (connecting to HOST port PORT)"; a failed name lookup reads "could not
// resolve host HOST: <resolver's text>"; the system's iconv failing on an
// encoding. Raised by net/socket (lookup, connect, send, read, poll),
// net/byte_stream (a failed read or write), net/tls/stream and net/tls/wait
// (a TLS call failed in a system call, the SIGPIPE mask), encoding/decoder
// and encoding/query_encoder.
class OSError : public CatchableError {
 public:
  OSError(std::string message, int32_t code) : CatchableError("OSError", std::move(message)), code_(code) {}
  int32_t code() const { return code_; }
  // Where the message breaks before its "Additional info: " line, npos when
  // it has none: the one line break that is the system's own, not its text's.
  size_t infoBreak() const { return infoBreak_; }

 protected:
  OSError(const char* kind, std::string message, int32_t code)
      : CatchableError(kind, std::move(message)), code_(code) {}

 private:
  friend OSError newOSError(int32_t code, std::string_view info);
  int32_t code_;
  size_t infoBreak_ = std::string::npos;
};

// The TLS library or one of its entry points cannot be found: "could not
// find symbol: NAME", "Could not load ...". Raised by net/tls/openssl at
// start-up, at the first TLS context, at a TLS shutdown and at a certificate
// check (which net/tls/wrap_socket turns into SslError "SSL import failed");
// by links/extractor when a host needs the IDNA library and it cannot be
// loaded.
class LibraryError : public OSError {
 public:
  explicit LibraryError(std::string message, int32_t code = 0)
      : OSError("LibraryError", std::move(message), code) {}
};

// Failed input or output without a system code of its own: "Couldn't resolve
// address: HOST" (net/socket, a lookup without a usable address), "No SSL/TLS
// CA certificates found." and "Failed to load SSL/TLS CA certificate(s)."
// (net/tls/context), "Cannot use the CA file 'FILE' (--cacert): REASON"
// (cli/trusted_ca), a failed read of standard input or write of standard
// output (runtime/stdio, runtime/line_output, search/search, cli/main: the
// system's text).
SCRAP_ERROR_KIND(IOError, CatchableError);
// Standard input ended before a line: "EOF reached" (runtime/stdio); no URL
// at all in the links mode (cli/main).
SCRAP_ERROR_KIND(EOFError, IOError);
// A malformed, cut or oversized response ("invalid status code: ...",
// "Connection was closed before full request has been made", "header line
// too long", "chunk data not followed by CR LF", ...), a redirect without a
// Location ("location header expected") or past the budget ("too many
// redirects"), a page in a coding that cannot be undone ("unsupported
// content coding: br", "truncated gzip body", "corrupt gzip body: ...").
// Raised through httpError by http/response, http/framing, http/client and
// http/content_coding.
SCRAP_ERROR_KIND(ProtocolError, IOError);
// A final status from 400 to 599; the message is the status text, "404 Not
// Found" (http/client).
SCRAP_ERROR_KIND(HttpRequestError, IOError);
// Text that is not the number or URL wanted: "No uri scheme supplied.",
// "unsupported URL scheme "S" in URL: only http and https can be fetched",
// "no host name in URL" (http/client); "invalid integer: TEXT", "invalid
// port: TEXT", "Parsed integer outside of valid range" (http/integer_text,
// http/framing); "HTML token larger than N bytes" (html5/tokenizer).
SCRAP_ERROR_KIND(ValueError, CatchableError);
// A strict lookup of a missing header: "key not found: NAME" (http/headers).
SCRAP_ERROR_KIND(KeyError, ValueError);
// A time limit ran out: the limit's own message ("Transfer took longer than
// --max-time S s.", "Connecting took longer than --connect-timeout S s.") or
// "Call to 'recv' timed out." (also 'readLine', 'connect', 'handshake'),
// followed by the place: " (connecting to HOST port PORT)", " (reading from
// HOST port PORT)", " (TLS with HOST port PORT)". Raised by net/socket and
// net/tls/wait.hpp; the place of a handshake is added by http/client.
SCRAP_ERROR_KIND(TimeoutError, CatchableError);
// A TLS failure: the TLS library's text ("error:0A000086:SSL
// routines::certificate verify failed"), "SSL Certificate check failed.", and
// a few fixed texts of net/tls/context, net/tls/stream and
// net/tls/wrap_socket. A failure
// while a connection is set up gets " (TLS with HOST port PORT)", HOST being
// the name the certificate is checked against (http/client).
SCRAP_ERROR_KIND(SslError, CatchableError);

// A failed internal check: "file(line) `condition` explanation"
// (SCRAP_ASSERT, everywhere); also "url shouldn't contain any newline
// characters" for a URL holding CR or LF (http/client).
SCRAP_ERROR_KIND(AssertionDefect, Defect);
// An index outside its container: "index I not in 0 .. LAST", "index out of
// bounds, the container is empty" (raiseIndexDefect: tree/node, http/headers).
SCRAP_ERROR_KIND(IndexDefect, Defect);
// A length too large for the 32-bit field that keeps it: "value out of range:
// N notin 0 .. 4294967295" (checkFitsUint32: tree/node, tree/string_table,
// for a page's texts, tags and attributes).
SCRAP_ERROR_KIND(RangeDefect, Defect);

#undef SCRAP_ERROR_KIND

// Fills in the trace and the previous error of a first raise. The innermost
// frame's line becomes the line of the raise.
void recordRaise(Exception& error, CallSite site);
// Appends the re-raise section (markers around the current frames).
void recordReraise(Exception& error, CallSite site);

template <class E>
[[noreturn]] void raise(E error, CallSite site = {}) {
  recordRaise(error, site);
  throw error;
}

// Raises the error being handled once more; call it inside its catch block.
[[noreturn]] inline void reraise(Exception& error, CallSite site = {}) {
  recordReraise(error, site);
  throw;
}

// The message of a failed assertion: "file(line) `condition` explanation".
std::string assertionMessage(const char* file, CallSite site, std::string_view condition,
                             std::string_view explanation);

// Raises AssertionDefect unless the condition holds. The explanation may be empty.
#define SCRAP_ASSERT(condition, explanation)                                                     \
  do {                                                                                           \
    if (!(condition)) [[unlikely]]                                                               \
      ::scrap::raise(::scrap::AssertionDefect(                                                   \
          ::scrap::assertionMessage(__FILE__, ::scrap::CallSite{}, #condition, (explanation)))); \
  } while (false)

// The fixed messages of the system's own index checks.
[[noreturn]] void raiseIndexDefect(int64_t index, int64_t length, CallSite site = {});

// The system's text for an error code ("" for 0).
std::string osErrorMsg(int32_t code);
// An OSError for the code; a non-empty `info` is added on a line of its own
// after "Additional info: ". An empty message becomes "unknown OS error".
OSError newOSError(int32_t code, std::string_view info = {});
[[noreturn]] void raiseOSError(int32_t code, std::string_view info = {}, CallSite site = {});

// A length kept in a 32-bit field (the tree's texts, tags, attribute names
// and values) must fit: RangeDefect "value out of range: N notin 0 ..
// 4294967295" otherwise, as for any narrowing range check.
[[noreturn, gnu::cold, gnu::noinline]] void raiseNotUint32(size_t n);
inline void checkFitsUint32(size_t n) {
  if (n > UINT32_MAX) [[unlikely]]
    raiseNotUint32(n);
}

}  // namespace scrap
