// Writing report lines to the standard streams and reading the URL line.
#include "runtime/stdio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "runtime/frames.hpp"
#include "runtime/line_output.hpp"

namespace scrap {

void setUpStandardOutput(bool lineBuffered) {
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  LineOutput& out = standardOutput();
  out.setFlush(terminal || lineBuffered ? LineOutput::Flush::eachLine : LineOutput::Flush::whenFull);
  out.setEscapeControls(terminal);
}

void keepStandardStreamsOpen() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) standardOutput().failWritesWith(EBADF);
    // The lowest free number is the closed one (the lower ones are open or
    // were just opened here).
    int opened = open("/dev/null", O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

namespace {

// Whether the stream's error flag is up from a failed write; then the errno
// of that write (EIO when the stream left none). Only a reader that has gone
// (EPIPE) leaves the flag up; after any other failure it is cleared, so a
// later line is tried again.
int streamFailure(FILE* stream) {
  if (!ferror_unlocked(stream)) return 0;
  int code = errno != 0 ? errno : EIO;
  if (code != EPIPE) clearerr_unlocked(stream);
  return code;
}

// The line through the stream's own buffer, for a stream without a
// descriptor of its own. Returns 0 or the errno of the failed write.
int writeThroughBuffer(FILE* stream, std::initializer_list<std::string_view> pieces) {
  errno = 0;
  for (std::string_view piece : pieces)
    if (!piece.empty()) fwrite_unlocked(piece.data(), 1, piece.size(), stream);
  putc_unlocked('\n', stream);
  fflush_unlocked(stream);
  return streamFailure(stream);
}

// Puts the line out; returns 0 or the errno of the write that failed.
int writeLine(FILE* stream, std::initializer_list<std::string_view> pieces) {
  // A pipe whose reader has gone never gets it back: after a write failed
  // with EPIPE the stream keeps its error flag, and every later line is
  // dropped here rather than failing in a system call of its own.
  if (ferror_unlocked(stream)) return 0;
  int fd = fileno_unlocked(stream);
  if (fd < 0) return writeThroughBuffer(stream, pieces);
  // Each line is flushed as it is written, so the stream's buffer would
  // only add a copy: the line goes to the descriptor in one write, after
  // anything written to the stream by other means.
  if (__fpending(stream) > 0) {
    errno = 0;
    fflush_unlocked(stream);
    if (int code = streamFailure(stream)) return code == EPIPE ? 0 : code;
  }
  size_t total = 1;
  for (std::string_view piece : pieces)
    total += piece.size();
  char line[4096];
  iovec parts[8];
  int count = 0;
  if (total <= sizeof line) {
    char* end = line;
    for (std::string_view piece : pieces)
      end = std::copy(piece.begin(), piece.end(), end);
    *end = '\n';
    parts[count++] = {line, total};
  } else if (pieces.size() < std::size(parts)) {
    static const char kLineFeed = '\n';
    for (std::string_view piece : pieces)
      parts[count++] = {const_cast<char*>(piece.data()), piece.size()};
    parts[count++] = {const_cast<char*>(&kLineFeed), 1};
  } else {
    return writeThroughBuffer(stream, pieces);
  }
  int code = writeFully(fd, parts, count);
  // A reader that has gone is recorded in the stream, as a failed write of
  // the stream's own would be: the line is handed to it, fails the same way
  // and leaves the error flag that drops every later line.
  if (code == EPIPE) writeThroughBuffer(stream, pieces);
  return code;
}

}  // namespace

namespace {

void writeLineRaising(FILE* stream, std::initializer_list<std::string_view> pieces) {
  flockfile(stream);
  int code = writeLine(stream, pieces);
  funlockfile(stream);
  // A closed pipe is the reader's choice to stop reading; any other failure
  // (a full disk, an I/O error) loses the report, which the run must not
  // pass over in silence.
  if (code != 0 && code != EPIPE) raise(IOError(osErrorMsg(code)));
}

}  // namespace

void echoBinSafe(FILE* stream, std::initializer_list<std::string_view> pieces, CallSite site) {
  SCRAP_FRAME("echoBinSafe", site);
  if (stream == stdout) return standardOutput().writeLine(pieces);
  writeLineRaising(stream, pieces);
}

void echoBinSafeLines(FILE* stream, std::initializer_list<std::initializer_list<std::string_view>> lines,
                      CallSite site) {
  // The same frame: a failure's report names the line's writer.
  SCRAP_FRAME("echoBinSafe", site);
  if (stream == stdout) return standardOutput().writeLines(lines);
  for (std::initializer_list<std::string_view> pieces : lines)
    writeLineRaising(stream, pieces);
}

void echoBinSafe(std::initializer_list<std::string_view> pieces, CallSite site) {
  echoBinSafe(stdout, pieces, site);
}

void flushOutput(FILE* stream, CallSite site) {
  SCRAP_FRAME("flushOutput", site);
  if (stream == stdout) standardOutput().flush();
}

std::string readLine(FILE* stream, CallSite site) {
  SCRAP_FRAME("readLine", site);
  if (stream == stdin) flushOutput(stdout);
  std::string line;
  bool readAny = false;
  flockfile(stream);
  for (;;) {
    int c = getc_unlocked(stream);
    if (c == EOF) {
      if (ferror_unlocked(stream)) {
        int code = errno;
        clearerr_unlocked(stream);
        if (code == EINTR) continue;
        funlockfile(stream);
        raise(IOError("errno: " + std::to_string(code) + " `" + strerror(code) + "`"));
      }
      break;
    }
    readAny = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  funlockfile(stream);
  if (!readAny) raise(EOFError("EOF reached"));
  return line;
}

}  // namespace scrap
