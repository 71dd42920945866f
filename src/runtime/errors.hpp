// Error kinds of the system and the way they are raised.
//
// Every failure is a C++ exception derived from `Exception`. Recoverable
// errors (`CatchableError` and below) stand for bad input, failed I/O and
// failed peers; defects (`Defect` and below) for a failed internal check.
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

SCRAP_ERROR_KIND(CatchableError, Exception);
SCRAP_ERROR_KIND(Defect, Exception);

// A failed operating-system call; carries the system's error code.
class OSError : public CatchableError {
 public:
  OSError(std::string message, int32_t code) : CatchableError("OSError", std::move(message)), code_(code) {}
  int32_t code() const { return code_; }

 protected:
  OSError(const char* kind, std::string message, int32_t code)
      : CatchableError(kind, std::move(message)), code_(code) {}

 private:
  int32_t code_;
};

// The TLS library or one of its entry points cannot be found.
class LibraryError : public OSError {
 public:
  explicit LibraryError(std::string message, int32_t code = 0)
      : OSError("LibraryError", std::move(message), code) {}
};

SCRAP_ERROR_KIND(IOError, CatchableError);
SCRAP_ERROR_KIND(EOFError, IOError);
SCRAP_ERROR_KIND(ProtocolError, IOError);
SCRAP_ERROR_KIND(HttpRequestError, IOError);
SCRAP_ERROR_KIND(ValueError, CatchableError);
SCRAP_ERROR_KIND(KeyError, ValueError);
SCRAP_ERROR_KIND(TimeoutError, CatchableError);
SCRAP_ERROR_KIND(SslError, CatchableError);

SCRAP_ERROR_KIND(AssertionDefect, Defect);
SCRAP_ERROR_KIND(IndexDefect, Defect);
SCRAP_ERROR_KIND(RangeDefect, Defect);
SCRAP_ERROR_KIND(FieldDefect, Defect);
SCRAP_ERROR_KIND(ObjectConversionDefect, Defect);
SCRAP_ERROR_KIND(ArithmeticDefect, Defect);
SCRAP_ERROR_KIND(DivByZeroDefect, ArithmeticDefect);
SCRAP_ERROR_KIND(OverflowDefect, ArithmeticDefect);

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
