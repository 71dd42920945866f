#include "runtime/stdio.hpp"

#include <cerrno>
#include <cstring>

#include "runtime/frames.hpp"

namespace scrap {

void echoBinSafe(FILE* stream, std::initializer_list<std::string_view> pieces) {
  flockfile(stream);
  for (std::string_view piece : pieces)
    if (!piece.empty()) fwrite_unlocked(piece.data(), 1, piece.size(), stream);
  putc_unlocked('\n', stream);
  fflush_unlocked(stream);
  // A failed write leaves the stream's error flag set; clearing it keeps the
  // next line from being refused on that account alone.
  clearerr_unlocked(stream);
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
