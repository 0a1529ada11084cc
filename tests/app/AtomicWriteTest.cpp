#include <gtest/gtest.h>

#include <sys/resource.h>  // setrlimit
#include <sys/stat.h>      // stat, umask

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "app/AtomicWrite.h"
#include "tests/app/TempDir.h"

namespace {

namespace fs = std::filesystem;

unsigned permissions(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 0777;
}

class AtomicWrite : public ::testing::Test {
protected:
  TempDir dir;
};

TEST_F(AtomicWrite, CreatesANewFileWithDefaultPermissions) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const fs::path target = dir.path() / "report.csv";
  ASSERT_TRUE(writeFileAtomically(target, std::string("a\0b\r\n", 5)));
  EXPECT_EQ(readWhole(target), std::string("a\0b\r\n", 5));
  EXPECT_EQ(permissions(target), 0644u & ~static_cast<unsigned>(mask));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

TEST_F(AtomicWrite, ReplacesAnExistingFileAndKeepsItsPermissions) {
  const fs::path target = dir.write("report.csv", "old contents that are longer");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(writeFileAtomically(target, "new"));
  EXPECT_EQ(readWhole(target), "new");
  EXPECT_EQ(permissions(target), 0600u);
  ASSERT_TRUE(writeFileAtomically(target, ""));
  EXPECT_EQ(readWhole(target), "");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

TEST_F(AtomicWrite, InPiecesReplacesOnlyOnCommit) {
  const fs::path target = dir.write("report.csv", "old");
  {
    AtomicFile file(target);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.write("half of "));
    EXPECT_EQ(readWhole(target), "old");
    // Abandoned without a commit: the old file stays, the temporary goes.
  }
  EXPECT_EQ(readWhole(target), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});

  AtomicFile file(target);
  ASSERT_TRUE(file.write("new "));
  ASSERT_TRUE(file.write("report"));
  ASSERT_TRUE(file.commit());
  EXPECT_FALSE(file.write("more"));
  EXPECT_EQ(readWhole(target), "new report");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

TEST_F(AtomicWrite, WritesThroughASymbolicLink) {
  const fs::path real = dir.write("real.csv", "old");
  fs::create_symlink(real, dir.path() / "link.csv");
  ASSERT_TRUE(writeFileAtomically(dir.path() / "link.csv", "new"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "link.csv")));
  EXPECT_EQ(readWhole(real), "new");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.csv", "real.csv"}));
}

TEST_F(AtomicWrite, FailsIntoAMissingFolder) {
  EXPECT_FALSE(writeFileAtomically(dir.path() / "missing" / "report.csv", "x"));
  EXPECT_TRUE(dir.names().empty());
}

TEST_F(AtomicWrite, FailsOntoAFolderAndLeavesItAlone) {
  fs::create_directory(dir.path() / "report.csv");
  EXPECT_FALSE(writeFileAtomically(dir.path() / "report.csv", "x"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "report.csv"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "report.csv"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
  EXPECT_FALSE(writeFileAtomically(dir.path() / "", "x"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

/// Caps the size of files this process may write, for one test.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // so write() fails with EFBIG instead
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    struct rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

private:
  struct rlimit previous_ {};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(AtomicWrite, FailedWriteLeavesTheTargetAndNoTemporary) {
  const fs::path target = dir.write("report.csv", "old");
  {
    const FileSizeLimit limit(1024);
    EXPECT_FALSE(writeFileAtomically(target, std::string(4096, 'x')));
  }
  EXPECT_EQ(readWhole(target), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

}  // namespace
