#include <gtest/gtest.h>

#include <fcntl.h>          // open
#include <poll.h>           // poll
#include <sys/fanotify.h>   // fanotify_init, fanotify_mark
#include <sys/stat.h>       // mkfifo, chmod
#include <unistd.h>         // ftruncate, readlink

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iterator>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Intake.h"
#include "app/LargePages.h"
#include "app/WorkPool.h"
#include "report/ERAReport.h"
#include "tests/app/TempDir.h"
#include "tests/app/Unprivileged.h"

namespace {

// Allocations of this many bytes or more fail while it is set, on every
// thread, as when memory runs out in the middle of a batch.
std::atomic<std::size_t> failingFrom{static_cast<std::size_t>(-1)};

}  // namespace

// GCC takes malloc and free here for a mismatch with new and delete; they are their definitions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (size >= failingFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

/// One 835 transaction without envelopes: ST, BPR, TRN, N1, SE.
std::string transaction(const std::string& trace, const std::string& payer = "EXAMPLE PAYER") {
  return "ST*835*0001~BPR*I*100.00*C*ACH*CCP~TRN*1*" + trace + "*1512345678~N1*PR*" + payer +
         "~SE*5*0001~";
}

/// A transaction with `claims` claims, to make a file that takes a while to parse.
std::string transactionWithClaims(const std::string& trace, int claims) {
  std::string text = "ST*835*0001~BPR*I*100.00*C*ACH*CCP~TRN*1*" + trace + "*1512345678~N1*PR*PAYER~";
  for (int i = 0; i < claims; ++i) text += "CLP*" + trace + "-" + std::to_string(i) + "*1*150.00*100.00*50.00*12~";
  return text + "SE*" + std::to_string(5 + claims) + "*0001~";
}

std::vector<std::string> traces(const IntakeResult& result) {
  std::vector<std::string> list;
  for (const Remittance& r : result.transactions) list.push_back(r.trace.str());
  return list;
}

/// The failures' messages, as the command line's status joins them.
std::vector<std::string> messages(const IntakeResult& result) {
  std::vector<std::string> list;
  for (const FileFailure& failure : result.failures) list.push_back(failure.message());
  return list;
}

class Intake : public ::testing::Test {
protected:
  TempDir dir;
};

TEST_F(Intake, ChecksTheLastExtensionInAnyLetterCase) {
  const std::string good = transaction("T");
  const IntakeResult result = readFiles({dir.write("REMIT.EDI", good), dir.write("remit.Txt", good),
                                         dir.write("remit.x12", good), dir.write("remit", good),
                                         dir.write("remit.835.bak", good), dir.write("remit.835", good),
                                         dir.path() / "missing.pdf"},
                                        0);
  EXPECT_EQ(result.fileCount, 3);
  EXPECT_EQ(result.transactions.size(), 3u);
  EXPECT_EQ(messages(result),
            (std::vector<std::string>{"File 3: unsupported file extension.",
                                      "File 4: unsupported file extension.",
                                      "File 5: unsupported file extension.",
                                      "File 7: unsupported file extension."}));
  EXPECT_EQ(intakeStatus(result),
            "File 3: unsupported file extension. File 4: unsupported file extension. "
            "File 5: unsupported file extension. File 7: unsupported file extension.");
}

TEST_F(Intake, RefusesWhatIsNotARegularFile) {
  fs::create_directory(dir.path() / "batch.835");
  fs::create_symlink("/dev/null", dir.path() / "null.835");
  // Never opened: reading a FIFO without a writer would block the worker.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.835").c_str(), 0600), 0);
  fs::create_symlink(dir.write("target.txt", transaction("LINKED")), dir.path() / "link.835");

  const IntakeResult result = readFiles({dir.path() / "batch.835", dir.path() / "null.835",
                                         dir.path() / "pipe.835", dir.path() / "link.835"},
                                        0);
  EXPECT_EQ(messages(result), (std::vector<std::string>{"File 1: select a regular file.",
                                                     "File 2: select a regular file.",
                                                     "File 3: select a regular file."}));
  EXPECT_EQ(traces(result), std::vector<std::string>{"LINKED"});
}

TEST_F(Intake, MissingFileCouldNotBeRead) {
  fs::create_symlink(dir.path() / "nowhere.835", dir.path() / "dangling.835");
  const IntakeResult result = readFiles({dir.path() / "missing.835", dir.path() / "dangling.835"}, 0);
  EXPECT_EQ(messages(result), (std::vector<std::string>{"File 1: the file could not be read.",
                                                     "File 2: the file could not be read."}));
}

// As a user whom the permissions bind, beside a file that same user can read.
TEST_F(Intake, UnreadableFileCouldNotBeRead) {
  const fs::path locked = dir.write("locked.835", transaction("LOCKED"));
  const fs::path open = dir.write("open.835", transaction("OPEN"));
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::string outcome = unprivileged::run({dir.path()}, [&] {
    const IntakeResult result = readFiles({locked, open}, 0);
    std::string report;
    for (const std::string& error : messages(result)) report += error + "\n";
    for (const std::string& trace : traces(result)) report += trace + "\n";
    return report;
  });
  EXPECT_EQ(outcome, "File 1: the file could not be read.\nOPEN\n");
}

TEST_F(Intake, ReadsUpToOneByteBelow32MiB) {
  const std::string text = transaction("BIG");
  std::string largest = text + std::string(maximumFileSize - text.size(), '\n');
  ASSERT_EQ(largest.size(), 33'554'431u);
  const fs::path fits = dir.write("fits.835", largest);
  largest.push_back('\n');
  const fs::path tooLarge = dir.write("large.835", largest);
  largest.clear();

  const IntakeResult result = readFiles({fits, tooLarge}, 0);
  EXPECT_EQ(traces(result), std::vector<std::string>{"BIG"});
  EXPECT_EQ(messages(result),
            std::vector<std::string>{"File 2: An 835 file must be smaller than 32 MiB."});
}

TEST_F(Intake, TextThatGrowsInDecodingMeetsTheSameLimit) {
  // Below the limit on disk; the byte E9 becomes two bytes of UTF-8.
  const std::string text = transaction("LATIN", "CAF\xC9");
  const fs::path file =
      dir.write("latin.835", text + std::string(maximumFileSize - text.size(), ' '));
  EXPECT_EQ(messages(readFiles({file}, 0)),
            std::vector<std::string>{"File 1: An 835 file must be smaller than 32 MiB."});
}

TEST_F(Intake, DecodesUTF8OrElseLatin1) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string payer;
  };
  const Case cases[] = {
      {"utf8", transaction("T", "CAF\xC3\x89"), "CAF\xC3\x89"},
      {"bom", "\xEF\xBB\xBF" + transaction("T", "CAF\xC3\x89"), "CAF\xC3\x89"},
      {"latin1", transaction("T", "CLINIQUE \xC9T\xC9"), "CLINIQUE \xC3\x89T\xC3\x89"},
      // A truncated UTF-8 sequence makes the whole file Latin-1, one character per byte.
      {"invalid", transaction("T", "\xE2\x82 \xC3\x89"), "\xC3\xA2\xC2\x82 \xC3\x83\xC2\x89"},
      {"surrogate", transaction("T", "\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80"},
  };
  for (const Case& c : cases) {
    const IntakeResult result = readFiles({dir.write(std::string(c.name) + ".835", c.bytes)}, 0);
    ASSERT_EQ(result.transactions.size(), 1u) << c.name << ": " << intakeStatus(result);
    EXPECT_EQ(result.transactions[0].payer, c.payer) << c.name;
  }
}

TEST_F(Intake, ParseFailuresNameTheFileAndTheSegment) {
  const IntakeResult result =
      readFiles({dir.write("empty.835", ""),
                 dir.write("amount.835", "ST*835*0001~BPR*I*abc~SE*3*0001~")},
                0);
  EXPECT_EQ(messages(result),
            (std::vector<std::string>{"File 1: No complete X12 835 transaction was found.",
                                      "File 2: Segment 2: Invalid dollar amount."}));
  EXPECT_EQ(result.fileCount, 0);
}

TEST_F(Intake, FailedFileInTheMiddleKeepsTheOthersInOrder) {
  const IntakeResult result =
      readFiles({dir.write("a.835", transaction("A1") + transaction("A2")),
                 dir.write("b.835", "ST*835*0001~BPR*I*1~"), dir.write("c.835", transaction("C1"))},
                4);
  EXPECT_EQ(traces(result), (std::vector<std::string>{"A1", "A2", "C1"}));
  EXPECT_EQ(result.fileCount, 6);
  EXPECT_EQ(messages(result), std::vector<std::string>{"File 2: Segment 2: Missing SE."});
  EXPECT_EQ(intakeStatus(result), "File 2: Segment 2: Missing SE.");
  // The failure keeps its file as the batch named it, so that the window can
  // name it without reading the message apart.
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].position, 2u);
  EXPECT_EQ(result.failures[0].location, dir.path() / "b.835");
  EXPECT_EQ(result.failures[0].reason, "Segment 2: Missing SE.");
}

TEST_F(Intake, StatusCountsFromTheRunningTotal) {
  const fs::path a = dir.write("a.835", transaction("A"));
  const fs::path b = dir.write("b.835", transaction("B"));
  const IntakeResult first = readFiles({a, b}, 0);
  EXPECT_EQ(intakeStatus(first), "2 file(s) loaded");
  const IntakeResult second = readFiles({a}, first.fileCount);
  EXPECT_EQ(second.fileCount, 3);
  EXPECT_EQ(intakeStatus(second), "3 file(s) loaded");
  const IntakeResult empty = readFiles({}, 3);
  EXPECT_TRUE(empty.transactions.empty());
  EXPECT_EQ(intakeStatus(empty), "3 file(s) loaded");
}

// Several workers give exactly the result of one: remittances, counts and
// messages in list order, whichever file finishes first. The large file at
// the front is still parsing while the small ones behind it are done.
TEST_F(Intake, ManyWorkersGiveTheResultOfOne) {
  fs::create_directory(dir.path() / "folder.835");
  const fs::path tooLarge = dir.path() / "large.835";
  {
    const int fd = ::open(tooLarge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(maximumFileSize) + 1), 0);  // sparse, never read
    ::close(fd);
  }

  std::vector<fs::path> batch{dir.write("big.835", transactionWithClaims("BIG", 5000))};
  std::vector<std::string> expectedTraces{"BIG"};
  std::vector<std::string> expectedErrors;
  for (int round = 0; round < 6; ++round) {
    const std::string r = std::to_string(round);
    const auto failing = [&](const fs::path& file, const std::string& suffix) {
      batch.push_back(file);
      expectedErrors.push_back("File " + std::to_string(batch.size()) + ": " + suffix);
    };
    const auto good = [&](const std::string& name, const std::string& bytes, std::vector<std::string> found) {
      batch.push_back(dir.write(name, bytes));
      expectedTraces.insert(expectedTraces.end(), found.begin(), found.end());
    };
    good("a" + r + ".835", transaction("A" + r) + transaction("B" + r), {"A" + r, "B" + r});
    failing(dir.write("c" + r + ".pdf", transaction("NO")), "unsupported file extension.");
    failing(dir.path() / ("missing" + r + ".835"), "the file could not be read.");
    good("d" + r + ".EDI", transactionWithClaims("D" + r, 50 * round), {"D" + r});
    failing(tooLarge, "An 835 file must be smaller than 32 MiB.");
    failing(dir.write("e" + r + ".835", "ST*835*0001~BPR*I*abc~SE*3*0001~"), "Segment 2: Invalid dollar amount.");
    failing(dir.path() / "folder.835", "select a regular file.");
    good("f" + r + ".txt", transaction("F" + r, "CAF\xC9"), {"F" + r});  // Latin-1
    failing(dir.write("g" + r + ".835", ""), "No complete X12 835 transaction was found.");
  }

  const IntakeResult one = readFiles(batch, 7, 1);
  EXPECT_EQ(traces(one), expectedTraces);
  EXPECT_EQ(messages(one), expectedErrors);
  EXPECT_EQ(one.fileCount, 7 + 1 + 3 * 6);
  EXPECT_EQ(one.transactions.front().claims.size(), 5000u);

  const std::string full = ERAReport::csv(one.transactions, false);
  const std::string redacted = ERAReport::csv(one.transactions, true);
  // 0 counts as one worker; more workers than files are never started.
  for (std::size_t workers : {std::size_t{0}, std::size_t{2}, std::size_t{5}, intakeWorkers(), std::size_t{200}}) {
    SCOPED_TRACE(workers);
    const IntakeResult many = readFiles(batch, 7, workers);
    EXPECT_EQ(traces(many), expectedTraces);
    EXPECT_EQ(messages(many), expectedErrors);
    EXPECT_EQ(many.fileCount, one.fileCount);
    EXPECT_EQ(ERAReport::csv(many.transactions, false), full);
    EXPECT_EQ(ERAReport::csv(many.transactions, true), redacted);
  }
  EXPECT_EQ(messages(readFiles(batch, 7)), expectedErrors);
}

// Files of a batch too small for pages of their own but not tiny share one
// arena: each gives what it gives read alone, one that fails after its first
// set was built costs the others nothing, and a model kept from the batch
// outlives all the others.
TEST_F(Intake, MidSizedFilesOfABatchGiveWhatEachGivesAlone) {
  std::vector<fs::path> batch;
  for (int k = 0; k < 12; ++k) {
    const std::string name = "M" + std::to_string(k);
    std::string text = transactionWithClaims(name, 2000 + 150 * k) + transaction(name + "-2");  // 100-200 KB
    if (k == 5) text += "ST*835*0003~BPR*I*abc~SE*3*0003~";
    batch.push_back(dir.write(name + ".835", text));
  }

  Remittances alone;
  std::vector<std::string> aloneErrors;
  std::vector<std::string> aloneCSV;
  for (std::size_t k = 0; k < batch.size(); ++k) {
    IntakeResult one = readFiles({batch[k]}, 0, 1);
    for (const std::string& error : messages(one)) {
      aloneErrors.push_back("File " + std::to_string(k + 1) + error.substr(6));
    }
    aloneCSV.push_back(ERAReport::csv(one.transactions, false));
    std::move(one.transactions.begin(), one.transactions.end(), std::back_inserter(alone));
  }
  ASSERT_EQ(aloneErrors, std::vector<std::string>{"File 6: Segment 2762: Invalid dollar amount."});

  for (std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(workers);
    IntakeResult many = readFiles(batch, 0, workers);
    EXPECT_EQ(messages(many), aloneErrors);
    EXPECT_EQ(many.fileCount, 11);
    EXPECT_EQ(ERAReport::csv(many.transactions, false), ERAReport::csv(alone, false));
    // The two sets of the fourth file; the batch's other models are freed.
    Remittances kept(std::make_move_iterator(many.transactions.begin() + 6),
                     std::make_move_iterator(many.transactions.begin() + 8));
    many = {};
    EXPECT_EQ(ERAReport::csv(kept, false), aloneCSV[3]);
  }
}

// A streamed batch hands each file on in list order with its place in the
// review: a prepared file's bytes, or the remittances of one left for
// delivery, which stay whole after the batch though later files reuse the
// pages of the prepared ones.
TEST_F(Intake, AStreamedBatchDeliversEachFileInOrderAsReadAlone) {
  std::vector<fs::path> batch;
  for (int k = 0; k < 30; ++k) {
    // Prepared ("P") and held ("H") files in turn, tiny to some 200 KB.
    const std::string name = (k % 3 == 0 ? "H" : "P") + std::to_string(k);
    batch.push_back(dir.write(name + ".835", transactionWithClaims(name, (k * 397) % 4000) + transaction(name + "-2")));
  }
  batch.insert(batch.begin() + 4, dir.write("bad.835", "ST*835*0001~BPR*I*abc~SE*3*0001~"));
  batch.insert(batch.begin() + 11, dir.path() / "missing.835");
  std::string large;
  while (large.size() < (std::size_t{3} << 20)) large += transactionWithClaims("H-L" + std::to_string(large.size()), 3000);
  batch.insert(batch.begin() + 17, dir.write("large.835", large));

  struct Delivered {
    std::size_t first;
    std::string csv;
    bool operator==(const Delivered&) const = default;
  };
  std::vector<Delivered> expected;
  std::size_t first = 0;
  for (const fs::path& file : batch) {
    const IntakeResult alone = readFiles({file}, 0, 1);
    if (alone.transactions.empty()) continue;
    expected.push_back({first, ERAReport::csv(alone.transactions, false)});
    first += alone.transactions.size();
  }
  const IntakeResult plain = readFiles(batch, 5, 1);

  for (std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(workers);
    std::vector<Delivered> delivered;
    std::vector<Remittances> held;
    IntakeStream stream;
    stream.prepare = [](const Remittances& remittances, std::string& bytes) {
      if (remittances.front().trace.view().starts_with("H")) return false;
      bytes += ERAReport::csv(remittances, false);
      return true;
    };
    stream.deliver = [&](std::size_t at, std::string_view bytes, Remittances&& remittances) {
      delivered.push_back({at, remittances.empty() ? std::string(bytes) : ERAReport::csv(remittances, false)});
      if (!remittances.empty()) held.push_back(std::move(remittances));
    };
    const IntakeResult result = readFiles(batch, 5, workers, stream);
    EXPECT_TRUE(result.transactions.empty());
    EXPECT_EQ(messages(result), messages(plain));
    EXPECT_EQ(result.fileCount, plain.fileCount);
    EXPECT_TRUE(delivered == expected) << "the deliveries differ from the files read alone";

    std::vector<std::string> heldCSV;
    for (const Remittances& remittances : held) heldCSV.push_back(ERAReport::csv(remittances, false));
    std::vector<std::string> expectedHeld;
    for (const Delivered& d : expected) {
      if (d.csv.find("\"Payment\",\"H") != std::string::npos) expectedHeld.push_back(d.csv);
    }
    EXPECT_EQ(heldCSV.size(), 11u);
    EXPECT_TRUE(heldCSV == expectedHeld) << "a held file changed after its batch";
  }
}

TEST_F(Intake, AStreamedBatchStopsDeliveringAtWhatDeliveryThrew) {
  std::vector<fs::path> batch;
  for (int k = 0; k < 12; ++k) batch.push_back(dir.write("f" + std::to_string(k) + ".835", transaction("T" + std::to_string(k))));
  std::vector<std::size_t> delivered;
  IntakeStream stream;
  stream.deliver = [&](std::size_t at, std::string_view, Remittances&&) {
    delivered.push_back(at);
    if (at == 2) throw std::runtime_error("no room");
  };
  EXPECT_THROW(readFiles(batch, 0, 4, stream), std::runtime_error);
  EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(Intake, AFileThatRunsOutOfMemoryFailsAlone) {
  // Below the size whose bytes a batch reads into its own arena, so that
  // they come from operator new.
  std::string large = transactionWithClaims("LARGE", 1400);
  ASSERT_LT(large.size(), std::size_t{64} << 10);
  const std::vector<fs::path> batch{dir.write("a.835", transaction("A")), dir.write("large.835", large),
                                    dir.write("b.835", transaction("B"))};
  failingFrom = large.size();  // the large file's buffer, nothing else
  const IntakeResult result = readFiles(batch, 0, 3);
  failingFrom = static_cast<std::size_t>(-1);
  EXPECT_EQ(traces(result), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(messages(result), std::vector<std::string>{"File 2: the file could not be read."});
  EXPECT_EQ(result.fileCount, 2);
}

// A file above the size where its read and its parse are cut into parts, in
// a batch of small ones, gives on every worker what it gives on one.
TEST_F(Intake, ALargeFileOnEveryWorkerGivesTheResultOfOne) {
  std::string large;
  for (int k = 0; large.size() < (std::size_t{9} << 20); ++k) large += transactionWithClaims("L" + std::to_string(k), 4000);
  std::vector<fs::path> batch;
  for (int k = 0; k < 20; ++k) batch.push_back(dir.write("s" + std::to_string(k) + ".835", transaction("S" + std::to_string(k))));
  batch.insert(batch.begin() + 7, dir.write("large.835", large));
  batch.push_back(dir.write("latin1.835", large + transaction("CAF\xC9")));

  const IntakeResult one = readFiles(batch, 0, 1);
  ASSERT_TRUE(messages(one).empty()) << intakeStatus(one);
  const IntakeResult many = readFiles(batch, 0, 8);
  EXPECT_EQ(messages(many), messages(one));
  EXPECT_EQ(traces(many), traces(one));
  EXPECT_EQ(ERAReport::csv(many.transactions, false), ERAReport::csv(one.transactions, false));
}

// Arenas reserved together never share a byte, and one taken back gives
// the same room again.
TEST(PageArena, ArenasReservedTogetherAreApartAndReusable) {
  constexpr std::size_t capacity = (std::size_t{3} << 20) + 100;  // not whole large pages
  const std::vector<std::shared_ptr<PageArena>> arenas = PageArena::several(3, capacity);
  ASSERT_EQ(arenas.size(), 3u);
  std::vector<std::pair<char*, char*>> spans;
  for (const std::shared_ptr<PageArena>& arena : arenas) {
    char* first = arena->take(capacity - 200);
    char* last = arena->take(100);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(last) % 16, 0u);
    EXPECT_EQ(arena->take(100), nullptr);  // beyond its capacity
    std::memset(first, 1, capacity - 200);
    spans.emplace_back(first, last + 100);
  }
  char* const second = spans[1].first;
  std::sort(spans.begin(), spans.end());
  for (std::size_t k = 1; k < spans.size(); ++k) EXPECT_LE(spans[k - 1].second, spans[k].first);

  arenas[1]->reset();
  EXPECT_EQ(arenas[1]->take(64), second);
}

TEST(WorkPool, NestedBatchesRunEveryTaskOnNoMoreThreadsThanGiven) {
  WorkPool pool(4);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> ran{0};
  const auto note = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  };
  pool.run(16, [&](std::size_t) {
    note();
    // An inner batch from inside a task, as a large file's parse inside a batch of files.
    pool.run(8, [&](std::size_t) {
      note();
      const int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --running;
      ++ran;
    });
  });
  EXPECT_EQ(ran.load(), 16 * 8);
  EXPECT_LE(threads.size(), 4u);
  EXPECT_LE(most.load(), 4);
}

TEST(WorkPool, RethrowsWhatATaskThrewOnceAllHaveRun) {
  WorkPool pool(3);
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.run(10,
                        [&](std::size_t k) {
                          ++ran;
                          if (k == 2) throw std::runtime_error("task 2");
                        }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 10);
}

/// The file an open event is about, from the descriptor it carries.
fs::path openedFile(int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
}

/// Lets a held open go ahead.
bool allowOpen(int watch, int fd) {
  const fanotify_response allow{fd, FAN_ALLOW};
  const bool answered = ::write(watch, &allow, sizeof allow) == static_cast<ssize_t>(sizeof allow);
  ::close(fd);
  return answered;
}

// The first file is held at its open, as a slow disk or a large file would
// hold it; meanwhile the other worker reads every other file of the batch.
// Needs the privilege to watch file access (root in CI).
TEST_F(Intake, AFileThatIsSlowToReadHoldsUpNoOther) {
  using namespace std::chrono_literals;
  const int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (watch < 0) GTEST_SKIP() << "watching file access needs privileges this run does not have";

  std::vector<fs::path> batch;
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i) {
    expected.push_back("T" + std::to_string(i));
    batch.push_back(fs::canonical(dir.write("f" + std::to_string(i) + ".835", transaction(expected.back()))));
    EXPECT_EQ(::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, batch.back().c_str()), 0);
  }
  std::future<IntakeResult> worker = std::async(std::launch::async, [&batch] { return readFiles(batch, 0, 2); });

  int held = -1;  // the open of the first file, not yet allowed
  std::set<fs::path> others;
  while (held < 0 || others.size() < batch.size() - 1) {
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 10'000) != 1) break;  // nothing more opens while the first is held
    fanotify_event_metadata event{};
    if (::read(watch, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) break;
    if (openedFile(event.fd) == batch.front()) {
      held = event.fd;
      continue;
    }
    others.insert(openedFile(event.fd));
    EXPECT_TRUE(allowOpen(watch, event.fd));
  }
  EXPECT_GE(held, 0) << "the first file was opened";
  EXPECT_EQ(others.size(), batch.size() - 1) << "files opened while the first was held";
  if (held >= 0) {
    EXPECT_TRUE(allowOpen(watch, held));
  }
  ::close(watch);  // lets any open still waiting go ahead

  ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(traces(worker.get()), expected);
}

}  // namespace
