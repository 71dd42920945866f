/* The write floor: writes a captured report to standard output again, one
 * write call per report line, as scrap writes it, and nothing else. Its time
 * is what printing alone costs, to /dev/null or into a pipe.
 *
 *   write_floor REPORT
 *
 * A report line may hold line feeds of its own (element markup, inner
 * texts), so a line feed ends a line only where the next line starts with one
 * of the report's line openings (or at the end). The number of writes goes
 * to standard error. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* const openings[] = {
    "URL:",        "given url is: ",           "(desc: @[",     "descriptor ",
    "found key [", " and string(innerText): ", "PATTERN MATCH", "found string: ",
};

static int opens_line(const char* p, const char* end) {
  if (p == end) return 1;
  for (size_t i = 0; i < sizeof openings / sizeof *openings; ++i) {
    size_t n = strlen(openings[i]);
    if ((size_t)(end - p) >= n && memcmp(p, openings[i], n) == 0) return 1;
  }
  return 0;
}

static void write_all(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= (size_t)w;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: write_floor REPORT\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  if (st.st_size == 0) return 0;
  const char* text = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (text == MAP_FAILED) {
    perror("mmap");
    return 1;
  }
  const char *end = text + st.st_size, *start = text;
  long writes = 0;
  for (const char* p = text; p < end;) {
    const char* nl = memchr(p, '\n', (size_t)(end - p));
    if (!nl) nl = end - 1;
    p = nl + 1;
    if (opens_line(p, end)) {
      write_all(start, (size_t)(p - start));
      ++writes;
      start = p;
    }
  }
  fprintf(stderr, "%ld writes\n", writes);
  return 0;
}
