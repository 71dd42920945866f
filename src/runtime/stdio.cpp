#include "runtime/stdio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/frames.hpp"

namespace scrap {

void keepStandardStreamsOpen() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the closed one (the lower ones are open or
    // were just opened here).
    int opened = open("/dev/null", O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void echoBinSafe(FILE* stream, std::initializer_list<std::string_view> pieces) {
  flockfile(stream);
  // A pipe whose reader has gone never gets it back: after a write failed
  // with EPIPE the stream keeps its error flag, and every later line is
  // dropped here rather than failing in a system call of its own.
  if (ferror_unlocked(stream)) {
    funlockfile(stream);
    return;
  }
  errno = 0;
  for (std::string_view piece : pieces)
    if (!piece.empty()) fwrite_unlocked(piece.data(), 1, piece.size(), stream);
  putc_unlocked('\n', stream);
  fflush_unlocked(stream);
  // Any other failed write clears the flag, so the next line is tried again
  // (a full disk may have room by then).
  if (errno != EPIPE) clearerr_unlocked(stream);
  funlockfile(stream);
}

void echoBinSafe(std::initializer_list<std::string_view> pieces) {
  echoBinSafe(stdout, pieces);
}

std::string readLine(FILE* stream, CallSite site) {
  SCRAP_FRAME("readLine", site);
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
