// The unhandled-error report with its one-line message, and the
// out-of-memory exit.
#include "runtime/report.hpp"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"
#include "runtime/line_output.hpp"
#include "runtime/status_line.hpp"

namespace scrap {

void appendOneLine(std::string& text, std::string_view message, size_t keepBreakAt) {
  auto appendHex = [&text](unsigned value) {
    text += "\\x";
    text += kUpperHexDigits[value >> 4];
    text += kUpperHexDigits[value & 0xF];
  };
  for (size_t i = 0; i < message.size(); ++i) {
    auto byte = static_cast<unsigned char>(message[i]);
    if (byte == '\n' && i == keepBreakAt) {
      text += '\n';
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      appendHex(byte);
    } else if (byte == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(message[i + 1]) <= 0x9F) {
      // A C1 control written in UTF-8 (U+0080 to U+009F): a terminal may act
      // on it as on ESC and a bracket.
      appendHex(static_cast<unsigned char>(message[++i]));
    } else {
      text += message[i];
    }
  }
}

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
  // Messages quote what peers sent (a status line, a Location): on one line,
  // so no peer can end the report early or write a line of its own into it.
  const auto* osError = dynamic_cast<const OSError*>(&error);
  appendOneLine(text, error.message(), osError ? osError->infoBreak() : std::string::npos);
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
