#pragma once
// Sends a path to the right viewer by its kind: images to a modal preview
// that leaves the window's document alone, PDF files into the window, Word
// files through conversion into the window, anything else to a notice.
#include <QObject>
#include <QString>
#include <functional>

#include "controllers/document/word_conversion.h"

class DocumentWindow;

class DocumentSessionRouter : public QObject {
  Q_OBJECT
 public:
  explicit DocumentSessionRouter(DocumentWindow* window, QObject* parent = nullptr);

  DocumentWindow* window = nullptr;
  // Word to PDF, run off the window's thread behind the busy dialog (throws
  // the converter's errors); tests replace it.
  word_conversion::Converter convert_word;

  // True when this window now shows the path (or previewed the image). False
  // when nothing opened here, also when the document was already open in a
  // window or tab and that one was brought forward instead.
  bool open(const QString& file_path, bool in_place = true);

 private:
  bool open_pdf(const QString& pdf_path, bool in_place);
};
