#pragma once

/// The application: one main window over one fresh workbench. Holds no
/// review state; the workbench does.
class QuillfenApp {
public:
  /// Runs the event loop until the user quits and returns its exit code.
  /// The arguments go to Qt; the launch option is read when the window shows.
  static int run(int argc, char** argv);
};
