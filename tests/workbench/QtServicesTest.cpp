/*
 * Runs a real Workbench over the Qt-backed services and checks which thread does what. The intake
 * and export tests start work from the test's own thread, wait for the global pool, and only then
 * turn the event loop by hand, so the state between finished work and its applied result can be
 * checked. The remaining test looks up the sample file from a program folder and needs no
 * application object.
 */
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThreadPool>

#include "app/QtServices.h"
#include "report/ERAReport.h"
#include "tests/workbench/Fixture.h"

namespace {

class QtServicesFixture : public WorkbenchFixture {};

TEST_F(QtServicesFixture, IntakeHopsToAPoolThreadAndBackOnceTheLoopRuns) {
  int argc = 1;
  char name[] = "qtservices_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  const auto interfaceThread = std::this_thread::get_id();

  // Held by pointer so that the last part of the test can destroy the context while the workbench
  // is still alive.
  auto context = std::make_unique<QObject>();
  WorkbenchServices services = QtServices::make(context.get(), {});
  std::thread::id workThread;
  std::thread::id applyThread;
  // Copied out before the member is replaced, so the wrapper forwards to the Qt function and not
  // to itself.
  auto hop = services.runInBackground;
  services.runInBackground = [&workThread, hop](std::function<IntakeResult()> work,
                                                std::function<void(IntakeResult)> done) {
    hop([&workThread, work] {
      workThread = std::this_thread::get_id();
      return work();
    }, std::move(done));
  };
  Workbench qtWorkbench(services);
  qtWorkbench.setOnChange([&applyThread](WorkbenchChange what) {
    if (touches(what, WorkbenchChange::transactions)) applyThread = std::this_thread::get_id();
  });

  qtWorkbench.importFiles({file("a.835", x12({"0001"}))});
  // The worker is done, but nothing is applied before the loop runs.
  QThreadPool::globalInstance()->waitForDone();
  // A default-constructed id belongs to no thread, so this proves that the work ran at all; the
  // next check proves that it ran elsewhere.
  EXPECT_NE(workThread, std::thread::id());
  EXPECT_NE(workThread, interfaceThread);
  EXPECT_TRUE(qtWorkbench.reading());
  EXPECT_TRUE(qtWorkbench.transactions().empty());

  // The limit of ten seconds turns a lost result into a failed check below instead of a test that
  // hangs.
  const QDeadlineTimer deadline(10000);
  while (qtWorkbench.reading() && !deadline.hasExpired()) QCoreApplication::processEvents();
  EXPECT_FALSE(qtWorkbench.reading());
  EXPECT_EQ(applyThread, interfaceThread);
  EXPECT_EQ(controlsOf(qtWorkbench.transactions()), (std::vector<std::string>{"0001"}));
  EXPECT_EQ(qtWorkbench.status(), "1 file(s) loaded");

  // A result that comes back after its context is gone is dropped.
  qtWorkbench.importFiles({file("b.835", x12({"0002"}))});
  // Waiting first means the work has already ended when the context goes, so it is the delivery of
  // the result that gets dropped, not the reading.
  QThreadPool::globalInstance()->waitForDone();
  context.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  // The completion never reached the workbench: it still counts as reading, and the second file's
  // payment was not added to the first.
  EXPECT_TRUE(qtWorkbench.reading());
  EXPECT_EQ(qtWorkbench.transactions().size(), 1u);
}

TEST_F(QtServicesFixture, ExportHopsToAPoolThreadAndBackOnceTheLoopRuns) {
  int argc = 1;
  char name[] = "qtservices_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);

  QObject context;
  WorkbenchServices services = QtServices::make(&context, {});
  services.runInBackground = {};  // intakes at once
  const std::filesystem::path target = folder / "report.csv";
  services.chooseSaveLocation = [&target](std::string_view, const std::filesystem::path&) {
    return std::optional<SaveChoice>(target);
  };
  Workbench qtWorkbench(services);
  qtWorkbench.importFiles({file("a.835", x12({"0001", "0002"}))});
  // Taken from the same payments before the export starts, so the file on disk can be compared
  // byte for byte.
  const std::string expected = ERAReport::csv(qtWorkbench.transactions(), false);

  qtWorkbench.exportReport(false);
  EXPECT_TRUE(qtWorkbench.exporting());
  // Written on the pool; the outcome waits for the loop.
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(readBytes(target), expected);
  EXPECT_TRUE(qtWorkbench.exporting());
  EXPECT_EQ(qtWorkbench.status(), "1 file(s) loaded");

  const QDeadlineTimer deadline(10000);
  while (qtWorkbench.exporting() && !deadline.hasExpired()) QCoreApplication::processEvents();
  EXPECT_FALSE(qtWorkbench.exporting());
  EXPECT_EQ(qtWorkbench.status(), "Report exported to " + target.filename().string() + " in " +
                                     target.parent_path().string() + ".");
}

TEST_F(QtServicesFixture, SampleIsFoundBesideTheProgramFolder) {
  const auto bin = folder / "bin";
  const auto share = folder / "share" / "quillfen";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(share);
  // The folders exist but hold no sample yet, which gives no location rather than a path to
  // nothing.
  EXPECT_EQ(QtServices::sampleLocationIn(bin), std::nullopt);

  // A folder of that name is not a sample.
  std::filesystem::create_directory(share / "synthetic-balanced.835");
  EXPECT_EQ(QtServices::sampleLocationIn(bin), std::nullopt);
  std::filesystem::remove(share / "synthetic-balanced.835");

  file("share/quillfen/synthetic-balanced.835", x12({"9001"}));
  // Path equality compares element by element, so the answer must not contain a step such as
  // bin/.. even though the search starts from bin.
  EXPECT_EQ(QtServices::sampleLocationIn(bin), share / "synthetic-balanced.835");

  // The build tree keeps the same layout as an installed program.
  const auto built = QtServices::sampleLocationIn(std::filesystem::path(QUILLFEN_BINARY_DIR) / "bin");
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(readBytes(*built), readBytes(std::filesystem::path(QUILLFEN_SOURCE_DIR) / "resources" /
                                         "synthetic-balanced.835"));
}

}  // namespace
