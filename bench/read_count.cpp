// read-count FILE: the baseline for quillfen-report FILE. Reads the whole
// file into one buffer, as the intake does, counts its bytes in a loop and
// prints the count.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read-count FILE\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    std::perror("read-count");
    return 1;
  }
  std::vector<unsigned char> buffer(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  close(fd);
  // Every byte is looked at; a byte is counted unless it is NUL.
  std::size_t count = 0;
  for (std::size_t i = 0; i < filled; ++i) count += buffer[i] != 0 ? 1U : 0U;
  std::printf("%zu\n", count);
  return filled == buffer.size() ? 0 : 1;
}
