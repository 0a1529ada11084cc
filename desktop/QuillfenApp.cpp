#include "desktop/QuillfenApp.h"

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdio>   // fputs
#include <cstring>  // strcmp

#include "QuillfenVersion.h"
#include "app/QtServices.h"
#include "app/Workbench.h"
#include "views/MainWindow.h"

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

  // Intake results go to this object; when it is gone with the window, a
  // late result is dropped.
  QObject intakeContext;
  QPointer<QWidget> dialogParent;
  Workbench workbench(QtServices::make(&intakeContext, [&dialogParent] { return dialogParent.data(); }));

  MainWindow window(workbench);
  dialogParent = &window;
  window.show();
  return QApplication::exec();
}
