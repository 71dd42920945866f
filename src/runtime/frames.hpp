// The per-thread chain of active procedure calls, printed in every report.
//
// A procedure that should appear in tracebacks opens a frame on entry:
//
//   XmlNodeList findAll(XmlNode n, std::string_view tag, CallSite site) {
//     SCRAP_FRAME("findAll", site);
//
// `site` is the caller's line (a `CallSite site = {}` default argument in the
// declaration), so opening the frame first stores that line into the caller's
// frame: an outer frame always shows the line of the call in progress, and the
// innermost the line of its raise (errors.hpp) or of its last call. Opening a
// frame costs a handful of stores and one comparison for the depth limit; the
// frames live on the machine stack and are linked through `prev`, so the
// signal handler can walk them without allocating.
#pragma once

#include <cstddef>

#include "runtime/call_site.hpp"

namespace scrap {

inline constexpr int kMaxCallDepth = 2000;

struct Frame {
  const char* procName;
  const char* fileName;  // as the build recorded it; reports print its last path component
  int line;
  int depth;  // 0 for the outermost frame
  Frame* prev;
};

namespace frames {
// The innermost active frame of this thread, or null.
inline thread_local Frame* top = nullptr;

// Writes the depth report to standard error and ends the process with status 1.
[[noreturn]] void callDepthExceeded();
}  // namespace frames

class FrameGuard {
 public:
  FrameGuard(const char* procName, const char* fileName, int line, CallSite site) noexcept {
    Frame* caller = frames::top;
    frame_.procName = procName;
    frame_.fileName = fileName;
    frame_.line = line;
    frame_.prev = caller;
    if (caller) {
      caller->line = site.line;
      frame_.depth = caller->depth + 1;
    } else {
      frame_.depth = 0;
    }
    // The signal handler may read the chain at any point: link the frame only
    // once its fields are written.
    __atomic_signal_fence(__ATOMIC_RELEASE);
    frames::top = &frame_;
    if (frame_.depth >= kMaxCallDepth) [[unlikely]]
      frames::callDepthExceeded();
  }
  ~FrameGuard() {
    __atomic_signal_fence(__ATOMIC_RELEASE);
    frames::top = frame_.prev;
  }
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;

 private:
  Frame frame_;
};

#define SCRAP_FRAME(procName, site) ::scrap::FrameGuard scrapFrame_((procName), __FILE__, __LINE__, (site))

// The text of a frame line: file name, "(line)" when the line is above 0,
// blanks up to column 25 (at least one), the procedure name, a line feed.
// Writes into `out` (of at least `capacity` bytes) without allocating and
// returns the length; used from the signal handler.
size_t formatFrameLine(char* out, size_t capacity, const char* fileName, int line, const char* procName);

// The traceback with its heading, of at most `capacity` bytes, without
// allocating: "Traceback (most recent call last)" and the active frames,
// outermost first, with the middle left out past 128 frames; or "No stack
// traceback available" when no frame is active.
size_t formatTraceback(char* out, size_t capacity);

// The last path component of a file name.
const char* baseName(const char* path);

}  // namespace scrap
