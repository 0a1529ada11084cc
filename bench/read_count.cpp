// read-count FILE...: the baseline for quillfen-report FILE...: reads each
// whole file into one buffer, as the intake does, counts its bytes in a loop
// and prints the total count.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read-count FILE...\n");
    return 2;
  }
  std::size_t count = 0;
  bool whole = true;
  for (int k = 1; k < argc; ++k) {
    const int fd = open(argv[k], O_RDONLY);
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
    whole = whole && filled == buffer.size();
    // Every byte is looked at; a byte is counted unless it is NUL.
    for (std::size_t i = 0; i < filled; ++i) count += buffer[i] != 0 ? 1U : 0U;
  }
  std::printf("%zu\n", count);
  return whole ? 0 : 1;
}
