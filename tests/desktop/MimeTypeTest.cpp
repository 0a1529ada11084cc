// The MIME type the package installs, as the desktop reads it: a file is an
// 835 by its name or, whatever its name, by the ISA it starts with.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <utility>

namespace {

TEST(MimeType, TheTypeIsKnownByItsNamesAndItsFirstSegment) {
  const QString update = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
  if (update.isEmpty()) GTEST_SKIP() << "update-mime-database is not installed";
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  const QString packages = data.filePath(QStringLiteral("mime/packages"));
  ASSERT_TRUE(QDir().mkpath(packages));
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLFEN_SOURCE_DIR "/packaging/org.quillfen.Quillfen.mime.xml"),
                          packages + QStringLiteral("/org.quillfen.Quillfen.xml")));
  QProcess database;
  database.start(update, {data.filePath(QStringLiteral("mime"))});
  ASSERT_TRUE(database.waitForFinished(30000));
  ASSERT_EQ(database.exitCode(), 0) << database.readAllStandardError().toStdString();

  // The test's own folder alone is searched before the system's, for the run of this test.
  const std::optional<QByteArray> home =
      qEnvironmentVariableIsSet("XDG_DATA_HOME") ? std::optional(qgetenv("XDG_DATA_HOME")) : std::nullopt;
  const std::optional<QByteArray> dirs =
      qEnvironmentVariableIsSet("XDG_DATA_DIRS") ? std::optional(qgetenv("XDG_DATA_DIRS")) : std::nullopt;
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  qputenv("XDG_DATA_DIRS", data.path().toUtf8() + ":/usr/local/share:/usr/share");
  const QMimeDatabase types;
  const struct {
    const char* name;
    QByteArray bytes;
    const char* type;
  } cases[] = {
      {"remit.835", "anything", "application/x-x12-835"},
      {"REMIT.EDI", "anything", "application/x-x12-835"},
      {"remit", "ISA*00*          *00*", "application/x-x12-835"},
      {"remit-bom", "\xEF\xBB\xBFISA*00*", "application/x-x12-835"},
      {"notes", "plain words", "text/plain"},
      {"notes.txt", "plain words", "text/plain"},
  };
  auto typeOf = [&](const char* name, const QByteArray& bytes) {
    return types.mimeTypeForFileNameAndData(QString::fromLatin1(name), bytes);
  };
  // A database asked before this test looks at its folders again after a few seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return typeOf("remit.835", "x").name() == QLatin1String("application/x-x12-835"); },
                              7000));
  for (const auto& c : cases) EXPECT_EQ(typeOf(c.name, c.bytes).name(), QLatin1String(c.type)) << c.name;
  EXPECT_TRUE(typeOf("remit.835", "x").inherits(QStringLiteral("text/plain")));
  for (const auto& [name, value] : {std::pair("XDG_DATA_HOME", home), std::pair("XDG_DATA_DIRS", dirs)}) {
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
}

}  // namespace
