#pragma once
// Sends a path to the right viewer by its kind: images to a modal preview
// that leaves the window's document alone, PDF files into the window, Word
// files through conversion into the window, anything else to a notice.
#include <QObject>
#include <QString>
#include <functional>

class TolvanDocsApp;

class DocumentSessionRouter : public QObject {
  Q_OBJECT
 public:
  explicit DocumentSessionRouter(TolvanDocsApp* window, QObject* parent = nullptr);

  TolvanDocsApp* window = nullptr;
  // Word to PDF (throws the converter's errors); tests replace it.
  std::function<QString(const QString&)> convert_word;

  bool open(const QString& file_path, bool in_place = true);

 private:
  bool open_pdf(const QString& pdf_path, bool in_place);
};
