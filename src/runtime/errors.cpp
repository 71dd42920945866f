/*
 * Records where errors are raised and builds the messages of the system's own checks. The raising
 * functions build an error and hand it to `raise`, which records the frame chain in it before
 * throwing. A later raise adds a marked section to the same trace, so the first record stays
 * intact.
 */
#include "runtime/errors.hpp"

#include <algorithm>
#include <cstring>

#include "runtime/frames.hpp"

namespace scrap {
namespace {

// Entries keep the name pointers, not copies of the text, so the names must outlive the error.
void appendFrames(std::vector<TraceEntry>& trace) {
  // Only the entries added here are reversed; earlier sections keep their order.
  size_t first = trace.size();
  for (const Frame* f = frames::top; f; f = f->prev)
    trace.push_back({TraceEntry::Kind::frame, f->procName, f->fileName, f->line});
  // Collected innermost first; the trace lists the outermost first.
  std::reverse(trace.begin() + static_cast<std::ptrdiff_t>(first), trace.end());
}

}  // namespace

void recordRaise(Exception& error, CallSite site) {
  // Must precede appendFrames, which copies the line into the trace.
  if (frames::top) frames::top->line = site.line;
  if (error.trace_.empty()) {
    appendFrames(error.trace_);
  } else if (frames::top) {
    error.trace_.push_back({TraceEntry::Kind::reraiseBegin});
    appendFrames(error.trace_);
    error.trace_.push_back({TraceEntry::Kind::reraiseEnd});
  }
  // Null outside a catch block; a link already set is kept.
  if (!error.previous_) error.previous_ = std::current_exception();
}

void recordReraise(Exception& error, CallSite site) {
  if (!frames::top) return;
  frames::top->line = site.line;
  error.trace_.push_back({TraceEntry::Kind::reraiseBegin});
  appendFrames(error.trace_);
  error.trace_.push_back({TraceEntry::Kind::reraiseEnd});
}

void Exception::addPlace(std::string_view place) {
  message_ += " (";
  message_ += place;
  message_ += ')';
}

std::string assertionMessage(const char* file, CallSite site, std::string_view condition,
                             std::string_view explanation) {
  std::string message = baseName(file);
  message += '(' + std::to_string(site.line) + ") `";
  message += condition;
  message += '`';
  if (!explanation.empty()) {
    message += ' ';
    message += explanation;
  }
  return message;
}

void raiseIndexDefect(int64_t index, int64_t length, CallSite site) {
  // Without this case an empty container would read "not in 0 .. -1".
  if (length <= 0) raise(IndexDefect("index out of bounds, the container is empty"), site);
  raise(IndexDefect("index " + std::to_string(index) + " not in 0 .. " + std::to_string(length - 1)), site);
}

std::string osErrorMsg(int32_t code) {
  // Lets newOSError tell "no code" from a system text.
  if (code == 0) return {};
  return strerror(code);
}

OSError newOSError(int32_t code, std::string_view info) {
  std::string message = osErrorMsg(code);
  size_t infoBreak = std::string::npos;
  if (!info.empty()) {
    // With "Connection refused" and an info, the break is at 18, the index of the added newline.
    // Without a system text it stays npos.
    if (!message.empty() && message.back() != '\n') {
      infoBreak = message.size();
      message += '\n';
    }
    message += "Additional info: ";
    message += info;
  }
  if (message.empty()) message = "unknown OS error";
  OSError error(std::move(message), code);
  error.infoBreak_ = infoBreak;
  return error;
}

void raiseOSError(int32_t code, std::string_view info, CallSite site) {
  raise(newOSError(code, info), site);
}

void raiseNotUint32(size_t n) {
  raise(
      RangeDefect("value out of range: " + std::to_string(n) + " notin 0 .. " + std::to_string(UINT32_MAX)));
}

}  // namespace scrap
