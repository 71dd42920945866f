// The report of an error that reached the top of the program, and the
// out-of-memory exit.
#pragma once

#include <string>

#include "runtime/errors.hpp"

namespace scrap {

// The trace as frame lines, with "[[reraised from:" and "]]" around each
// re-raise section, then "Error: unhandled exception: MESSAGE [KIND]".
std::string unhandledReport(const Exception& error);

// Writes the report to standard error in one write and flushes it.
void writeUnhandledReport(const Exception& error);

// Writes "out of memory" to standard error and ends the process with status 1
// at once. Installed as the allocator's new-handler.
[[noreturn]] void outOfMemory() noexcept;

}  // namespace scrap
