// The frame chain's reports. Everything here runs without allocating, because
// the signal handler and the depth report use it on a stack that may be nearly
// exhausted.
#include "runtime/frames.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/line_output.hpp"

namespace scrap {
namespace {

// Appends with truncation; returns the new length.
size_t append(char* out, size_t capacity, size_t len, const char* text, size_t n) {
  if (len >= capacity) return len;
  size_t room = capacity - len;
  if (n > room) n = room;
  memcpy(out + len, text, n);
  return len + n;
}

size_t appendText(char* out, size_t capacity, size_t len, const char* text) {
  return append(out, capacity, len, text, strlen(text));
}

size_t appendDecimal(char* out, size_t capacity, size_t len, long long value) {
  char digits[24];
  size_t n = 0;
  unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) digits[n++] = '-';
  for (size_t i = 0; i < n / 2; ++i) {
    char c = digits[i];
    digits[i] = digits[n - 1 - i];
    digits[n - 1 - i] = c;
  }
  return append(out, capacity, len, digits, n);
}

constexpr int kAllFramesUpTo = 128;
constexpr int kOuterFramesShown = 31;
constexpr int kInnerFramesShown = 96;

}  // namespace

const char* baseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') base = p + 1;
  return base;
}

size_t formatFrameLine(char* out, size_t capacity, const char* fileName, int line, const char* procName) {
  size_t len = appendText(out, capacity, 0, baseName(fileName));
  if (line > 0) {
    len = append(out, capacity, len, "(", 1);
    len = appendDecimal(out, capacity, len, line);
    len = append(out, capacity, len, ")", 1);
  }
  size_t pad = len < 25 ? 25 - len : 1;
  for (size_t i = 0; i < pad; ++i)
    len = append(out, capacity, len, " ", 1);
  len = appendText(out, capacity, len, procName);
  return append(out, capacity, len, "\n", 1);
}

size_t formatTraceback(char* out, size_t capacity) {
  const Frame* top = frames::top;
  if (!top) return appendText(out, capacity, 0, "No stack traceback available\n");
  size_t len = appendText(out, capacity, 0, "Traceback (most recent call last)\n");

  // The chain runs innermost to outermost; the report wants the opposite, so
  // the frames are first collected into an array on this stack.
  int total = 0;
  for (const Frame* f = top; f; f = f->prev)
    ++total;
  const Frame* shown[kAllFramesUpTo];
  int outerCount = total <= kAllFramesUpTo ? total : kOuterFramesShown;
  int innerCount = total <= kAllFramesUpTo ? 0 : kInnerFramesShown;

  // Inner frames: the first `innerCount` links from the top.
  const Frame* f = top;
  for (int i = innerCount - 1; i >= 0; --i, f = f->prev)
    shown[outerCount + i] = f;
  // Skip the omitted middle, then take the outer frames.
  for (int skip = total - innerCount - outerCount; skip > 0; --skip)
    f = f->prev;
  for (int i = outerCount - 1; i >= 0; --i, f = f->prev)
    shown[i] = f;

  char line[512];
  for (int i = 0; i < outerCount; ++i) {
    size_t n = formatFrameLine(line, sizeof line, shown[i]->fileName, shown[i]->line, shown[i]->procName);
    len = append(out, capacity, len, line, n);
  }
  if (innerCount > 0) {
    len = append(out, capacity, len, "(", 1);
    len = appendDecimal(out, capacity, len, total - (kOuterFramesShown + kInnerFramesShown));
    len = appendText(out, capacity, len, " calls omitted) ...\n");
    for (int i = outerCount; i < outerCount + innerCount; ++i) {
      size_t n = formatFrameLine(line, sizeof line, shown[i]->fileName, shown[i]->line, shown[i]->procName);
      len = append(out, capacity, len, line, n);
    }
  }
  return len;
}

namespace frames {

[[noreturn]] void callDepthExceeded() {
  static char report[64 * 1024];
  size_t len = formatTraceback(report, sizeof report);
  len = appendText(report, sizeof report, len,
                   "Error: call depth limit reached in a debug build (2000 function calls). The limit is "
                   "fixed when the program is built; rather than raising it, avoid recursion this deep.\n");
  standardOutput().flushFromSignal();
  ssize_t ignored = write(STDERR_FILENO, report, len);
  (void)ignored;
  _exit(1);
}

}  // namespace frames
}  // namespace scrap
