#include "app/QtServices.h"

#include <system_error>
#include <utility>

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

namespace QtServices {

void runInBackground(QObject* context, std::function<IntakeResult()> work,
                     std::function<void(IntakeResult)> done) {
  QThreadPool::globalInstance()->start(
      [work = std::move(work), done = std::move(done), target = QPointer<QObject>(context)]() mutable {
        IntakeResult result = work();
        // The application object outlives every job of the global pool (it
        // waits for them when it goes), so posting to it is safe from here;
        // whether the context still exists is only asked on its own thread.
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        QMetaObject::invokeMethod(
            application,
            [done = std::move(done), target = std::move(target), result = std::move(result)]() mutable {
              if (target.isNull()) return;
              done(std::move(result));
            },
            Qt::QueuedConnection);
      });
}

std::optional<std::filesystem::path> chooseSaveLocation(QWidget* parent, std::string_view proposedName) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("CSV (*.csv)"));
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  dialog.selectFile(QString::fromUtf8(proposedName.data(), static_cast<qsizetype>(proposedName.size())));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.constFirst().isEmpty()) return std::nullopt;
  return toPath(files.constFirst());
}

std::optional<std::filesystem::path> sampleLocationIn(const std::filesystem::path& applicationDir) {
  const std::filesystem::path sample =
      (applicationDir / ".." / "share" / "quillfen" / "synthetic-balanced.835").lexically_normal();
  std::error_code error;
  if (!std::filesystem::is_regular_file(sample, error)) return std::nullopt;
  return sample;
}

std::optional<std::filesystem::path> sampleLocation() {
  return sampleLocationIn(toPath(QCoreApplication::applicationDirPath()));
}

std::filesystem::path toPath(const QString& fileName) {
#ifdef Q_OS_WIN
  return std::filesystem::path(fileName.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(fileName).toStdString());
#endif
}

WorkbenchServices make(QObject* context, std::function<QWidget*()> dialogParent) {
  WorkbenchServices services;
  services.runInBackground = [target = QPointer<QObject>(context)](
                                 std::function<IntakeResult()> work, std::function<void(IntakeResult)> done) {
    runInBackground(target.data(), std::move(work), std::move(done));
  };
  services.chooseSaveLocation = [dialogParent = std::move(dialogParent)](std::string_view proposedName) {
    return chooseSaveLocation(dialogParent ? dialogParent() : nullptr, proposedName);
  };
  services.sampleLocation = [] { return sampleLocation(); };
  return services;
}

}  // namespace QtServices
