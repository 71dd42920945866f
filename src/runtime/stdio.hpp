// The program's standard streams: every output line goes through
// `echoBinSafe`, and the URL is read with `readLine`. Lines for standard
// output collect in its line buffer (runtime/line_output.hpp): on a terminal,
// or with `--line-buffered`, each goes out as it is complete; otherwise they
// go out in large writes, and `flushOutput` sends them on at the points
// where someone may be waiting for them.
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
// the failure report, would be sent to the server. A standard output closed
// so still fails every line, as writing to the closed descriptor would
// (IOError "Bad file descriptor"): the report is lost, and the run says so.
void keepStandardStreamsOpen();

// How standard output's lines go out: each as it is complete when standard
// output is a terminal or `lineBuffered` asks for it, in large writes
// otherwise. On a terminal the control bytes of the lines are shown as
// `\xHH` (runtime/terminal_text.hpp).
void setUpStandardOutput(bool lineBuffered);

// Writes the pieces and a line feed as one line. On standard output the line
// joins the line buffer; on any other stream it is written at once, under
// the stream's lock. A closed pipe ends nothing: once the reader of a pipe
// has gone, this line and every later one are dropped without writing. Any
// other failed write raises IOError with the system's text for the error
// ("No space left on device"); the stream is left able to take the next line.
void echoBinSafe(std::initializer_list<std::string_view> pieces, CallSite site = {});
void echoBinSafe(FILE* stream, std::initializer_list<std::string_view> pieces, CallSite site = {});
// Several lines, each as echoBinSafe writes it.
void echoBinSafeLines(FILE* stream, std::initializer_list<std::initializer_list<std::string_view>> lines,
                      CallSite site = {});

// Writes the lines standard output holds (nothing for another stream, whose
// lines are written at once). Raises IOError as echoBinSafe does.
void flushOutput(FILE* stream = stdout, CallSite site = {});

// Reads one line without its line feed (and without a carriage return just
// before it). Standard output is flushed before standard input is read, so
// the prompt is seen before the wait. Raises EOFError "EOF reached" when the input is at its end
// before any byte, and IOError "errno: N `text`" on a read error.
std::string readLine(FILE* stream, CallSite site = {});

}  // namespace scrap
