#include "desktop/QuillfenApp.h"

#include <QApplication>
#include <QDir>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <system_error>

#include <cstdio>   // fputs, fwrite
#include <cstring>  // strcmp

#include "QuillfenVersion.h"
#include "app/QtServices.h"
#include "app/Workbench.h"
#include "desktop/SingleInstance.h"
#include "views/MainWindow.h"

namespace {

// For tests of the real program: each new status line also goes to standard
// output, so that a test sees what the window shows.
void printStatusWhenAsked(Workbench& workbench) {
  if (qEnvironmentVariable("QUILLFEN_PRINT_STATUS") != QLatin1String("1")) return;
  workbench.setOnChange([&workbench, view = workbench.onChange()](WorkbenchChange what) {
    if (view) view(what);
    if (!touches(what, WorkbenchChange::status)) return;
    const std::string line = workbench.status() + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
}

}  // namespace

std::vector<std::filesystem::path> QuillfenApp::launchFiles(const std::vector<std::string>& arguments,
                                                            const std::filesystem::path& workingFolder) {
  std::vector<std::filesystem::path> files;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Options other than the launch option are ignored, as before.
    if (!optionsEnded && argument.starts_with('-')) continue;
    if (argument.empty()) continue;
    const std::filesystem::path file(argument);
    files.push_back(file.is_absolute() || workingFolder.empty() ? file : workingFolder / file);
  }
  return files;
}

void QuillfenApp::receive(Workbench& workbench, QWidget& window, const std::vector<std::filesystem::path>& files) {
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
  workbench.openFiles(files);
}

int QuillfenApp::run(int argc, char** argv) {
  // Answered before any window or display is needed.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("quillfen " QUILLFEN_VERSION "\n", stdout);
      return 0;
    }
  }

  // QApplication keeps a reference to argc: it must outlive the application.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillfen"));

  // Qt has taken its own options (-style, -platform, ...) out of argv.
  std::error_code noFolder;
  const std::filesystem::path workingFolder = std::filesystem::current_path(noFolder);
  const std::vector<std::filesystem::path> files =
      launchFiles(std::vector<std::string>(argv + 1, argv + argc), workingFolder);

  std::function<void(const SingleInstance::Files&)> handedOver;
  SingleInstance::Server server([&handedOver](const SingleInstance::Files& handed) {
    if (handedOver) handedOver(handed);
  });
  if (const auto folder = SingleInstance::socketFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath())) {
    switch (SingleInstance::start(*folder, files, server)) {
      case SingleInstance::Start::handed: return 0;
      case SingleInstance::Start::failed:
        std::fputs("quillfen: the running window did not take the files.\n", stderr);
        return 1;
      case SingleInstance::Start::listening:
      case SingleInstance::Start::alone: break;
    }
  }

  // Intake results go to this object; when it is gone with the window, a
  // late result is dropped.
  QObject intakeContext;
  QPointer<QWidget> dialogParent;
  Workbench workbench(QtServices::make(&intakeContext, [&dialogParent] { return dialogParent.data(); }));

  MainWindow window(workbench);
  dialogParent = &window;
  printStatusWhenAsked(workbench);
  handedOver = [&workbench, &window](const SingleInstance::Files& handed) { receive(workbench, window, handed); };
  // Showing the window loads the sample for the launch option; the files follow it.
  window.show();
  workbench.openFiles(files);
  const int code = QApplication::exec();
  handedOver = nullptr;
  return code;
}
