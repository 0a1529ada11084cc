#pragma once

// A workbench over fake services: a background executor that runs at once or
// holds its jobs, a scripted save dialog and a sample location, plus a
// temporary folder of small 835 files.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/Workbench.h"

/// One transaction set per control, each with one claim "<control>-1" paying 100.00.
inline std::string x12(const std::vector<std::string>& controls) {
  std::string text =
      "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
      "*240301*1200*^*00501*000000001*0*T*:~\n"
      "GS*HP*SENDER*RECEIVER*20240301*1200*1*X*005010X221A1~\n";
  for (const std::string& control : controls) {
    text += "ST*835*" + control + "~\n";
    text += "BPR*I*100.00*C*ACH~\n";
    text += "TRN*1*T" + control + "*1512345678~\n";
    text += "N1*PR*EXAMPLE PLAN~\n";
    text += "N1*PE*EXAMPLE CLINIC*XX*1234567893~\n";
    text += "CLP*" + control + "-1*1*150.00*100.00*50.00*12~\n";
    text += "NM1*QC*1*DOE*JANE****MI*M" + control + "~\n";
    text += "SE*8*" + control + "~\n";
  }
  text += "GE*" + std::to_string(controls.size()) + "*1~\nIEA*1*000000001~\n";
  return text;
}

// Failed comparisons show the counts, not their bytes.
inline void PrintTo(const ExportProgress& progress, std::ostream* out) {
  *out << progress.done << " of " << progress.total << " parts";
}

inline std::vector<std::string> controlsOf(const Remittances& remittances) {
  std::vector<std::string> controls;
  for (const Remittance& remittance : remittances) controls.push_back(remittance.control.str());
  return controls;
}

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WorkbenchFixture : public ::testing::Test {
protected:
  struct Job {
    std::function<IntakeResult()> work;
    std::function<void(IntakeResult)> done;
  };
  struct ExportJob {
    std::function<bool()> work;
    std::function<void(bool)> done;
  };

  WorkbenchFixture() : workbench(fakeServices()) {
    std::random_device random;
    folder = std::filesystem::temp_directory_path() /
             ("quillfen-workbench-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder);
    workbench.setOnChange([this](WorkbenchChange what) { changes.push_back(what); });
  }

  ~WorkbenchFixture() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  WorkbenchServices fakeServices() {
    WorkbenchServices services;
    services.runInBackground = [this](std::function<IntakeResult()> work,
                                      std::function<void(IntakeResult)> done) {
      ++intakesStarted;
      if (holdJobs) {
        held.push_back({std::move(work), std::move(done)});
      } else {
        done(work());
      }
    };
    services.runExportInBackground = [this](std::function<bool()> work, std::function<void(bool)> done) {
      if (holdExports) {
        heldExports.push_back({std::move(work), std::move(done)});
      } else {
        done(work());
      }
    };
    services.sampleLocation = [this] { return sample; };
    services.chooseSaveLocation = [this](std::string_view proposedName,
                                         const std::filesystem::path& startFolder) -> std::optional<SaveChoice> {
      proposedNames.emplace_back(proposedName);
      startFolders.push_back(startFolder);
      if (whileDialogIsOpen) whileDialogIsOpen();
      if (!saveAnswer) return std::nullopt;
      return SaveChoice(*saveAnswer, saveFormat);
    };
    services.choosePdfLocation = [this](std::string_view proposedName, const std::filesystem::path& startFolder) {
      proposedNames.emplace_back(proposedName);
      startFolders.push_back(startFolder);
      if (whileDialogIsOpen) whileDialogIsOpen();
      return saveAnswer;
    };
    return services;
  }

  /// Finishes the oldest held intake, as the interface thread would.
  void finishHeldJob() {
    ASSERT_FALSE(held.empty());
    Job job = std::move(held.front());
    held.erase(held.begin());
    job.done(job.work());
  }

  /// Runs the oldest held export's work; its outcome is not yet applied.
  bool runHeldExport() {
    EXPECT_FALSE(heldExports.empty());
    return heldExports.empty() ? false : heldExports.front().work();
  }

  /// Applies the oldest held export's outcome, as the interface thread would.
  void deliverHeldExport(bool written) {
    ASSERT_FALSE(heldExports.empty());
    ExportJob job = std::move(heldExports.front());
    heldExports.erase(heldExports.begin());
    job.done(written);
  }

  std::filesystem::path file(const std::string& name, const std::string& text) {
    const std::filesystem::path location = folder / name;
    std::ofstream(location, std::ios::binary) << text;
    return location;
  }

  /// Loads one batch of `controls` through a drop, running its intake at once.
  void load(const std::string& name, const std::vector<std::string>& controls) {
    const bool wasHolding = holdJobs;
    holdJobs = false;
    ASSERT_TRUE(workbench.acceptDrop({file(name, x12(controls))}));
    holdJobs = wasHolding;
  }

  std::filesystem::path folder;
  bool holdJobs = false;
  std::vector<Job> held;
  bool holdExports = false;
  std::vector<ExportJob> heldExports;
  int intakesStarted = 0;
  std::optional<std::filesystem::path> sample;
  std::optional<std::filesystem::path> saveAnswer;
  ReportFormat saveFormat = ReportFormat::csv;  // the type chosen in the dialog
  std::vector<std::string> proposedNames;
  std::vector<std::filesystem::path> startFolders;  // where each save dialog opened
  std::function<void()> whileDialogIsOpen;
  std::vector<WorkbenchChange> changes;
  Workbench workbench;
};
