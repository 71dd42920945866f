/* The scan floor: reads a page into memory and counts its '<' bytes with
 * memchr, the least any HTML reader must do with the page. Prints the count.
 *
 *   memchr_scan FILE */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: memchr_scan FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  size_t size = (size_t)st.st_size, got = 0;
  char* page = malloc(size + 1);
  if (!page) return 1;
  while (got < size) {
    ssize_t n = read(fd, page + got, size - got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  long count = 0;
  for (const char *p = page, *end = page + got; (p = memchr(p, '<', (size_t)(end - p))); ++p)
    ++count;
  printf("%ld\n", count);
  free(page);
  return 0;
}
