#pragma once

#include <filesystem>
#include <string>
#include <vector>

class QWidget;
class Workbench;

/// The application: one main window over one fresh workbench, one window
/// per user session. Holds no review state; the workbench does.
class QuillfenApp {
public:
  /// Runs the event loop until the user quits and returns its exit code. A
  /// window of this session already running gets the files instead, and the
  /// call returns 0 at once. The launch option is read when the window shows.
  static int run(int argc, char** argv);

  /// Keeps the allocator's threshold for blocks of their own pages where it
  /// starts, so that a large block goes back to the system when freed. Left
  /// to itself, the allocator raises the threshold to each such block freed,
  /// up to 32 MiB, and a parse frees many as its lists grow: every block
  /// under 32 MiB then came from the heap and stayed there once freed, 50 MB
  /// and more for a file of millions of claims. Called once, before threads start.
  static void keepLargeBlocksMapped();

  /// The text `--help` prints: the options and the files.
  static const char* usage();

  /// Returns the files among the arguments after the program's name: those
  /// not beginning with "-", and all after "--", resolved against `workingFolder`.
  static std::vector<std::filesystem::path> launchFiles(const std::vector<std::string>& arguments,
                                                        const std::filesystem::path& workingFolder);

  /// Takes files handed over by a later start: raises the window and imports
  /// them as one batch, after the intake that runs, if any. While a modal
  /// dialog is open, that dialog comes forward instead and the files wait
  /// until it has closed.
  static void receive(Workbench& workbench, QWidget& window, const std::vector<std::filesystem::path>& files);
};
