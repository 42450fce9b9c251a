#pragma once
// A temporary folder for one test, removed with everything in it at the end.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class TempFolder {
 public:
  TempFolder();
  bool valid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }
  // The path of a name inside the folder (nothing is created).
  QString file(const QString& relative) const;
  // Writes a file (creating its folders) and returns its path.
  QString write(const QString& relative, const QByteArray& bytes) const;
  // Creates a folder (with parents) and returns its path.
  QString mkdir(const QString& relative) const;
  QByteArray read(const QString& relative) const;

 private:
  QTemporaryDir dir_;
};

}  // namespace testsupport
