#include "desktop/QuillfenApp.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <string_view>
#include <functional>
#include <system_error>
#include <utility>

#include <cstdio>   // fputs, fwrite
#include <cstring>  // strcmp

#if defined(__GLIBC__)
#include <malloc.h>  // mallopt
#endif

#include "QuillfenVersion.h"
#include "app/QtServices.h"
#include "app/Workbench.h"
#include "desktop/DisplayCheck.h"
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

const QString handOverQueueName = QStringLiteral("handOverQueue");

// Qt's own options that take the next argument as their value. The files
// are read from the arguments before the application object takes these
// out, so that a running window gets them before any display is opened.
constexpr std::string_view qtOptionsWithValue[] = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-geometry",
    "-qwindowtitle", "-title", "-qwindowicon", "-icon", "-style", "-stylesheet", "-session", "-display",
    "-name", "-visual", "-fn", "-font", "-bg", "-background", "-fg", "-foreground", "-btn", "-button",
    "-ncols", "-cmap", "-im", "-inputstyle"};

bool takesValue(std::string_view option) {
  // Qt reads "--style" as "-style".
  if (option.starts_with("--")) option.remove_prefix(1);
  return std::find(std::begin(qtOptionsWithValue), std::end(qtOptionsWithValue), option) !=
         std::end(qtOptionsWithValue);
}

std::optional<std::string> environmentVariable(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qEnvironmentVariable(name).toStdString();
}

/// The batches handed over to one window, given to it once no modal dialog
/// is open: the dialog's answer comes first, and the window never rises
/// above its own dialog. Lives as a child of the window.
class HandOverQueue final : public QObject {
public:
  HandOverQueue(Workbench& workbench, QWidget& window) : QObject(&window), workbench_(workbench), window_(window) {
    setObjectName(handOverQueueName);
  }

  void add(const std::vector<std::filesystem::path>& files) {
    pending_.push_back(files);
    deliverWhenFree();
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) final {
    if (watched == dialog_ && event->type() == QEvent::Hide) dialogGone();
    return false;
  }

private:
  void deliverWhenFree() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      watch(modal);
      // The program answers the later start with the dialog that waits.
      modal->raise();
      modal->activateWindow();
      return;
    }
    if (pending_.empty()) return;
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
    while (!pending_.empty()) {
      const std::vector<std::filesystem::path> files = std::move(pending_.front());
      pending_.pop_front();
      workbench_.openFiles(files);
    }
  }

  void watch(QWidget* modal) {
    if (dialog_ == modal) return;
    if (dialog_) {
      dialog_->removeEventFilter(this);
      disconnect(dialog_, nullptr, this, nullptr);
    }
    dialog_ = modal;
    modal->installEventFilter(this);
    connect(modal, &QObject::destroyed, this, [this] { dialogGone(); });
  }

  void dialogGone() {
    if (dialog_) {
      dialog_->removeEventFilter(this);
      disconnect(dialog_, nullptr, this, nullptr);
    }
    dialog_ = nullptr;
    // Asked again once the dialog has left the modal stack; another may be open under it.
    QTimer::singleShot(0, this, [this] { deliverWhenFree(); });
  }

  Workbench& workbench_;
  QWidget& window_;
  std::deque<std::vector<std::filesystem::path>> pending_;
  QPointer<QWidget> dialog_;
};

}  // namespace

std::vector<std::filesystem::path> QuillfenApp::launchFiles(const std::vector<std::string>& arguments,
                                                            const std::filesystem::path& workingFolder) {
  std::vector<std::filesystem::path> files;
  bool optionsEnded = false;
  bool isValue = false;
  for (const std::string& argument : arguments) {
    if (std::exchange(isValue, false) && !optionsEnded) continue;
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Options other than the launch option are ignored, as before, and so is the value of one of Qt's.
    if (!optionsEnded && argument.starts_with('-')) {
      isValue = takesValue(argument);
      continue;
    }
    if (argument.empty()) continue;
    const std::filesystem::path file(argument);
    files.push_back(file.is_absolute() || workingFolder.empty() ? file : workingFolder / file);
  }
  return files;
}

void QuillfenApp::receive(Workbench& workbench, QWidget& window, const std::vector<std::filesystem::path>& files) {
  auto* queue = dynamic_cast<HandOverQueue*>(window.findChild<QObject*>(handOverQueueName, Qt::FindDirectChildrenOnly));
  if (queue == nullptr) queue = new HandOverQueue(workbench, window);
  queue->add(files);
}

const char* QuillfenApp::usage() {
  return "Usage: quillfen [--review-sample] [FILE...]\n"
         "\n"
         "Opens the Quillfen window and reads the files as one batch, as if they\n"
         "had been dropped on it. A window already running in this session takes\n"
         "the files instead and comes to the front.\n"
         "\n"
         "  --review-sample  load the synthetic sample payment first\n"
         "  -h, --help       print this help and exit\n"
         "  --version        print the version and exit\n"
         "\n"
         "Other arguments that begin with - are ignored; every argument after --\n"
         "is a file.\n";
}

void QuillfenApp::keepLargeBlocksMapped() {
#if defined(__GLIBC__)
  // Setting it at all stops the raising; this is the value it starts at.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

int QuillfenApp::run(int argc, char** argv) {
  // Answered before any window or display is needed; the first one counts,
  // and after "--" both are file names.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("quillfen " QUILLFEN_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }

  keepLargeBlocksMapped();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::error_code noFolder;
  const std::filesystem::path workingFolder = std::filesystem::current_path(noFolder);
  const std::vector<std::filesystem::path> files = launchFiles(arguments, workingFolder);

  // The running window is found before a display is opened, so that a start
  // without one still hands its files over.
  std::optional<SingleInstance::Launch> launch;
  SingleInstance::Start found = SingleInstance::Start::alone;
  if (const auto folder = SingleInstance::socketFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath())) {
    launch.emplace(*folder);
    found = launch->handOver(files);
  }
  switch (found) {
    case SingleInstance::Start::handed: return 0;
    case SingleInstance::Start::failed:
      std::fputs("quillfen: the running window did not take the files.\n", stderr);
      return 1;
    case SingleInstance::Start::listening:
    case SingleInstance::Start::alone: break;
  }
  if (!DisplayCheck::available(DisplayCheck::platforms(arguments, environmentVariable), environmentVariable,
                          [](const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); })) {
    std::fputs("quillfen: no display to open a window on.\n", stderr);
    return 1;
  }

  // QApplication keeps a reference to argc: it must outlive the application.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillfen"));

  std::function<void(const SingleInstance::Files&)> handedOver;
  SingleInstance::Server server([&handedOver](const SingleInstance::Files& handed) {
    if (handedOver) handedOver(handed);
  });
  if (found == SingleInstance::Start::listening) launch->listen(server);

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
  // An export under way when the window closed removes its temporary file
  // before the process ends.
  workbench.cancelExport();
  QThreadPool::globalInstance()->waitForDone();
  return code;
}
