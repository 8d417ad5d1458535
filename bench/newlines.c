/* The floor of reading a log: counts its newlines with memchr, in blocks
 * of 64 KiB read with read(2), and prints the count, as wc -l does.
 *
 * usage: vorlen_newlines FILE */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char block[64 * 1024];
  unsigned long long lines = 0;
  ssize_t n;
  int fd;
  if (argc != 2) {
    fprintf(stderr, "usage: vorlen_newlines FILE\n");
    return 2;
  }
  fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  while ((n = read(fd, block, sizeof block)) > 0) {
    const char* p = block;
    const char* end = block + n;
    while ((p = memchr(p, '\n', (size_t)(end - p))) != NULL) {
      ++lines;
      ++p;
    }
  }
  if (n < 0) {
    perror(argv[1]);
    return 1;
  }
  printf("%llu\n", lines);
  close(fd);
  return 0;
}
