// The report of an error that reached the top of the program, and the
// out-of-memory exit.
#pragma once

#include <string>
#include <string_view>

#include "runtime/errors.hpp"

namespace scrap {

// The trace as frame lines, with "[[reraised from:" and "]]" around each
// re-raise section, then "Error: unhandled exception: MESSAGE [KIND]", the
// message on one line (appendOneLine), but for the line break an OSError
// puts before its "Additional info: " line.
std::string unhandledReport(const Exception& error);

// Appends the message with its control bytes written out: CR as \r, LF as
// \n, the other C0 controls, DEL and the C1 controls (U+0080 to U+009F, in
// UTF-8) as \xHH of their code point, so the text takes one line of a
// terminal and cannot drive it. The line feed at `keepBreakAt` (npos: none)
// is kept as it is. Every other byte, the backslash included, is copied.
void appendOneLine(std::string& text, std::string_view message, size_t keepBreakAt = std::string::npos);

// Writes the report to standard error in one write and flushes it.
void writeUnhandledReport(const Exception& error);

// Writes "out of memory" to standard error and ends the process with status 1
// at once. Installed as the allocator's new-handler.
[[noreturn]] void outOfMemory() noexcept;

}  // namespace scrap
