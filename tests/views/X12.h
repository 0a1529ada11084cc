#pragma once

// Tiny, valid 835 texts for the window tests: each test writes only the
// segments between ST and SE; the envelope and the SE count come from here.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <initializer_list>
#include <string>
#include <string_view>

namespace x12 {

/// A fixed-width ISA: 106 bytes with its terminator, ":" components, "~" segments.
inline const std::string isa =
    "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
    "*240101*1200*^*00501*000000001*0*T*:~";

/// One 835 transaction set: ST, the body segments (each without "~"), SE with its count.
inline std::string transaction(std::string_view control, std::initializer_list<std::string_view> body) {
  std::string text = "ST*835*" + std::string(control) + "~";
  for (std::string_view segment : body) {
    text += segment;
    text += '~';
  }
  text += "SE*" + std::to_string(body.size() + 2) + "*" + std::string(control) + "~";
  return text;
}

/// Wraps transaction sets in one interchange with one functional group.
inline std::string interchange(std::string_view transactions) {
  return isa + "GS*HP*SENDER*RECEIVER*20240101*1200*1*X*005010X221A1~" + std::string(transactions) +
         "GE*1*1~IEA*1*000000001~";
}

/// Writes `bytes` to `name` in `dir` and returns its path.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, std::string_view bytes) {
  const QString path = QDir(dir.path()).filePath(name);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  return path;
}

}  // namespace x12
