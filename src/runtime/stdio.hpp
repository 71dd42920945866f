// The program's standard streams: every output line goes through
// `echoBinSafe`, and the URL is read with `readLine`.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/errors.hpp"

namespace scrap {

// Opens /dev/null on standard output and standard error when the program was
// started with either closed. Otherwise the first descriptor it opens later
// (the connection to the server) would take that number, and the report, or
// the failure report, would be sent to the server instead of going nowhere.
// Writing to /dev/null fails no more visibly than writing to a closed stream.
void keepStandardStreamsOpen();

// Writes the pieces and a line feed as one line under the stream's lock, then
// flushes, so each line reaches a terminal or pipe as soon as it is complete.
// A closed pipe ends nothing: once the reader of a pipe has gone, this line
// and every later one are dropped without writing. Any other failed write
// raises IOError with the system's text for the error ("No space left on
// device"); the stream is left able to take the next line.
void echoBinSafe(std::initializer_list<std::string_view> pieces, CallSite site = {});
void echoBinSafe(FILE* stream, std::initializer_list<std::string_view> pieces, CallSite site = {});

// Reads one line without its line feed (and without a carriage return just
// before it). Raises EOFError "EOF reached" when the input is at its end
// before any byte, and IOError "errno: N `text`" on a read error.
std::string readLine(FILE* stream, CallSite site = {});

}  // namespace scrap
