// A line drawn in place on standard error (the progress meter), which every
// report erases before it writes, so no report starts in the middle of it.
//
// Whoever draws the line says how to erase it; the reports of a fatal signal
// and of exhausted memory, which can come at any moment, call
// `eraseStatusLine` first. Both calls are safe in a signal handler.
#pragma once

namespace scrap {

// The text that erases the line now shown (it must live until the line is
// erased), or null once no line is shown.
void setStatusLineEraser(const char* eraser) noexcept;

// Writes the eraser to standard error when a line is shown, and forgets it.
void eraseStatusLine() noexcept;

}  // namespace scrap
