#include "runtime/report.hpp"

#include <unistd.h>

#include <cstdio>

#include "runtime/frames.hpp"
#include "runtime/line_output.hpp"
#include "runtime/status_line.hpp"

namespace scrap {

std::string unhandledReport(const Exception& error) {
  std::string text;
  if (error.trace().empty()) {
    char buffer[64 * 1024];
    text.append(buffer, formatTraceback(buffer, sizeof buffer));
  }
  char line[512];
  for (const TraceEntry& entry : error.trace()) {
    switch (entry.kind) {
      case TraceEntry::Kind::frame:
        text.append(line, formatFrameLine(line, sizeof line, entry.fileName, entry.line, entry.procName));
        break;
      case TraceEntry::Kind::reraiseBegin:
        text += "[[reraised from:\n";
        break;
      case TraceEntry::Kind::reraiseEnd:
        text += "]]\n";
        break;
    }
  }
  text += "Error: unhandled exception: ";
  text += error.message();
  text += " [";
  text += error.kindName();
  text += "]\n";
  return text;
}

void writeUnhandledReport(const Exception& error) {
  std::string text = unhandledReport(error);
  // The report follows every line completed before it, also when both
  // streams go to one file; a line that cannot be written is already lost.
  standardOutput().flushQuietly();
  fflush(stderr);
  eraseStatusLine();
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

void outOfMemory() noexcept {
  static const char kMessage[] = "out of memory\n";
  standardOutput().flushFromSignal();
  eraseStatusLine();
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(1);
}

}  // namespace scrap
