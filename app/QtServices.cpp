/*
 * Supplies the workbench's background work, file dialogs and sample lookup through Qt. A
 * background call wraps its two functions in a pool job: the first runs on a pool thread, and its
 * result is posted to the application's event loop, where the second receives it if the context
 * object still exists. The dialogs run modally and return an empty optional when the user cancels.
 * `make` binds all of this into a `WorkbenchServices`, holding the context weakly and asking for
 * the dialog parent anew at each call.
 */
#include "app/QtServices.h"

#if defined(__SANITIZE_THREAD__)
#define QUILLFEN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLFEN_THREAD_SANITIZER 1
#endif
#endif
#ifdef QUILLFEN_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

#include <system_error>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRunnable>
#include <QStringList>
#include <QThreadPool>

namespace QtServices {

namespace {

// The pool's own lock orders a job's run after its making, but the thread
// sanitizer cannot see Qt's locks: the job tells it so itself.
void handOver([[maybe_unused]] const void* job) {
#ifdef QUILLFEN_THREAD_SANITIZER
  // Pairs with the acquire in `takeOver` on the same address, so both calls must be given the same
  // job pointer.
  __tsan_release(const_cast<void*>(job));
#endif
}
void takeOver([[maybe_unused]] const void* job) {
#ifdef QUILLFEN_THREAD_SANITIZER
  __tsan_acquire(const_cast<void*>(job));
#endif
}

/// Runs `work` on the global pool, then `done` with its result on the
/// thread of `context`, unless that is gone by then.
template <class Result>
class Job final : public QRunnable {
public:
  Job(QObject* context, std::function<Result()> work, std::function<void(Result)> done)
      : work_(std::move(work)), done_(std::move(done)), target_(context) {
    setAutoDelete(true);
    // Comes last, so that the writes to the members above are part of what is handed over.
    handOver(this);
  }

  void run() override {
    // Must precede the first read of a member on the pool thread.
    takeOver(this);
    Result result = work_();
    // The application object outlives every job of the global pool (it
    // waits for them when it goes), so posting to it is safe from here;
    // whether the context still exists is only asked on its own thread.
    QCoreApplication* application = QCoreApplication::instance();
    // With no application there is no event loop to post to: the result is dropped and `done` is
    // not called.
    if (application == nullptr) return;
    QMetaObject::invokeMethod(
        application,
        [done = std::move(done_), target = std::move(target_), result = std::move(result)]() mutable {
          // This runs on the application object's thread. The context must live on that thread
          // too, so that it cannot be destroyed between this check and the call.
          if (target.isNull()) return;
          done(std::move(result));
        },
        Qt::QueuedConnection);
  }

private:
  std::function<Result()> work_;
  std::function<void(Result)> done_;
  QPointer<QObject> target_;
};

template <class Result>
void runOnPool(QObject* context, std::function<Result()> work, std::function<void(Result)> done) {
  // The pool owns the job from here and deletes it after `run`, as auto-deletion is on. When all
  // its threads are busy, the job waits in the queue.
  QThreadPool::globalInstance()->start(new Job<Result>(context, std::move(work), std::move(done)));
}

}  // namespace

void runInBackground(QObject* context, std::function<IntakeResult()> work,
                     std::function<void(IntakeResult)> done) {
  runOnPool(context, std::move(work), std::move(done));
}

void runExportInBackground(QObject* context, std::function<bool()> work, std::function<void(bool)> done) {
  runOnPool(context, std::move(work), std::move(done));
}

namespace {

void openIn(QFileDialog& dialog, const std::filesystem::path& startFolder) {
  std::error_code noFolder;
  // The overload with an error code does not throw for a folder that is missing or cannot be
  // examined; the dialog then keeps its own starting folder.
  if (!startFolder.empty() && std::filesystem::is_directory(startFolder, noFolder)) {
    dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(startFolder.string())));
  }
}

QString fromView(std::string_view text) {
  // A view need not end in a null character, so its length is passed along.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::optional<SaveChoice> chooseSaveLocation(QWidget* parent, std::string_view proposedName,
                                             const std::filesystem::path& startFolder) {
  struct Type {
    QString filter;
    QString suffix;
    ReportFormat format;
  };
  // The order matters: the lambda below falls back to the first entry for any filter that is not
  // the second's.
  const Type types[] = {
      {QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"), ReportFormat::csv},
      {QStringLiteral("Excel workbook (*.xlsx)"), QStringLiteral("xlsx"), ReportFormat::workbook},
  };
  auto typeOfFilter = [&types](const QString& filter) -> const Type& {
    return filter == types[1].filter ? types[1] : types[0];
  };
  auto typeOfName = [&types](const QString& name) -> const Type* {
    for (const Type& type : types) {
      // Only the text after the last dot counts, in any case: "a.b.XLSX" is a workbook, while
      // "a.b" has no type here.
      if (QFileInfo(name).suffix().compare(type.suffix, Qt::CaseInsensitive) == 0) return &type;
    }
    return nullptr;
  };

  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({types[0].filter, types[1].filter});
  // The type of the proposed name is chosen; both stay in the list.
  const QString proposed = fromView(proposedName);
  const Type& first = typeOfName(proposed) ? *typeOfName(proposed) : types[0];
  dialog.selectNameFilter(first.filter);
  dialog.setDefaultSuffix(first.suffix);
  openIn(dialog, startFolder);
  dialog.selectFile(proposed);
  // The name in the dialog follows the type: "era835-report.csv" becomes
  // "era835-report.xlsx". Only a suffix of one of the types is replaced.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
    const Type& type = typeOfFilter(filter);
    dialog.setDefaultSuffix(type.suffix);
    const QStringList typed = dialog.selectedFiles();
    if (typed.isEmpty() || QFileInfo(typed.constFirst()).fileName().isEmpty()) return;
    const QFileInfo name(typed.constFirst());
    // "batch.7.csv" loses only its last suffix and becomes "batch.7.xlsx"; "batch.7" has no known
    // suffix, so it is kept whole and also becomes "batch.7.xlsx".
    const QString base = typeOfName(name.fileName()) ? name.completeBaseName() : name.fileName();
    dialog.selectFile(name.dir().filePath(base + u'.' + type.suffix));
  });
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.constFirst().isEmpty()) return std::nullopt;
  const Type* typed = typeOfName(files.constFirst());
  // A known suffix in the name wins over the selected filter: "report.csv" is written as CSV even
  // with the Excel filter chosen. The filter decides only for names such as "batch.7".
  const ReportFormat format = typed ? typed->format : typeOfFilter(dialog.selectedNameFilter()).format;
  return SaveChoice(toPath(files.constFirst()), format);
}

std::optional<std::filesystem::path> choosePdfLocation(QWidget* parent, std::string_view proposedName,
                                                       const std::filesystem::path& startFolder) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({QStringLiteral("PDF (*.pdf)")});
  dialog.setDefaultSuffix(QStringLiteral("pdf"));
  openIn(dialog, startFolder);
  dialog.selectFile(fromView(proposedName));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.constFirst().isEmpty()) return std::nullopt;
  return toPath(files.constFirst());
}

std::optional<std::filesystem::path> sampleLocationIn(const std::filesystem::path& applicationDir) {
  // From "/opt/app/bin" this gives "/opt/app/share/quillfen/synthetic-balanced.835". The ".." is
  // resolved in the text alone, without following symbolic links.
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
  // Uses Qt's encoding for file names, the counterpart of the `decodeName` in `openIn`.
  return std::filesystem::path(QFile::encodeName(fileName).toStdString());
#endif
}

WorkbenchServices make(QObject* context, std::function<QWidget*()> dialogParent) {
  WorkbenchServices services;
  services.runInBackground = [target = QPointer<QObject>(context)](
                                 std::function<IntakeResult()> work, std::function<void(IntakeResult)> done) {
    // If the context is already gone, this passes null: the work still runs, but its result is
    // discarded.
    runInBackground(target.data(), std::move(work), std::move(done));
  };
  services.runExportInBackground = [target = QPointer<QObject>(context)](std::function<bool()> work,
                                                                         std::function<void(bool)> done) {
    runExportInBackground(target.data(), std::move(work), std::move(done));
  };
  services.chooseSaveLocation = [dialogParent](std::string_view proposedName,
                                                                         const std::filesystem::path& startFolder) {
    // Without a parent function the dialog opens with no parent.
    return chooseSaveLocation(dialogParent ? dialogParent() : nullptr, proposedName, startFolder);
  };
  services.choosePdfLocation = [dialogParent](std::string_view proposedName,
                                              const std::filesystem::path& startFolder) {
    return choosePdfLocation(dialogParent ? dialogParent() : nullptr, proposedName, startFolder);
  };
  services.sampleLocation = [] { return sampleLocation(); };
  return services;
}

}  // namespace QtServices
