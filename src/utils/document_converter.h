#pragma once
// Word documents are shown and edited as PDF files: a ".doc"/".docx" file is
// converted by LibreOffice (headless, as a child process) into a PDF of the
// same name beside it, which later opens of the same Word content reuse. Only a
// PDF this program wrote from that Word file (its digest and the Word file's are
// recorded in the data folder) is reused, and only one the user never saved is
// replaced: a PDF of the same name that the user made, received or saved stays
// untouched and the conversion goes under a free name, "<name> (Word).pdf".
#include <QString>
#include <functional>
#include <utility>

#include "platform/errors.h"

// A conversion that failed for a reason the window tells in its own language:
// message() is the English text (logs, callers that match it), reason() the key
// of the reason's translation and file() the Word file. LibreOffice's own
// output goes to the log, never into the message.
class WordConversionError : public DocumentConversionError {
 public:
  WordConversionError(const QString& message, QString file, QString reason)
      : DocumentConversionError(message), file_(std::move(file)), reason_(std::move(reason)) {}
  const QString& file() const noexcept { return file_; }
  const QString& reason() const noexcept { return reason_; }

 private:
  QString file_;
  QString reason_;
};

class DocumentConverter {
 public:
  // How long one LibreOffice run may take.
  static constexpr int CONVERSION_TIMEOUT_MS = 180000;

  // True when the suffix is ".doc" or ".docx" in any letter case.
  static bool is_word_document(const QString& path);

  // Converts a Word file and returns the absolute path of the PDF. Throws
  // DocumentConversionError (a WordConversionError when LibreOffice is missing,
  // fails or gives nothing, or no name is free); a run that takes longer than
  // timeout_ms throws TimeoutError; file-system failures keep their own kinds
  // and texts. When stop_requested answers true while LibreOffice runs (or waits
  // for another conversion's LibreOffice), LibreOffice is ended, nothing is
  // written and CancelledError is thrown. When a new conversion went under a free
  // name because the PDF of the Word file's own name is the user's (also one that
  // appeared there while LibreOffice ran), kept_pdf receives that PDF's path
  // (else it is cleared). Safe on any thread.
  static QString convert_to_pdf(const QString& path, const QString& output_path = QString(),
                                int timeout_ms = CONVERSION_TIMEOUT_MS,
                                const std::function<bool()>& stop_requested = {},
                                QString* kept_pdf = nullptr);

  // The folder the program's conversions run in, under the temporary folder:
  // held while the program runs, it keeps LibreOffice's profile for this run and
  // one folder per conversion (its output and LibreOffice's own temporary files).
  static constexpr char TEMP_PREFIX[] = "tolvan-docx";

  // The keys of the reasons a WordConversionError gives.
  static constexpr char REASON_NOT_INSTALLED[] = "Word conversion reason not installed";
  static constexpr char REASON_NOT_STARTED[] = "Word conversion reason not started";
  static constexpr char REASON_FAILED[] = "Word conversion reason failed";
  static constexpr char REASON_NO_RESULT[] = "Word conversion reason no result";
  static constexpr char REASON_NO_FREE_NAME[] = "Word conversion reason no free name";

  // The name of the recorded conversions file in the data folder.
  static constexpr char RECORDS_FILE[] = "word_conversions.json";

  // True when `pdf` is the conversion this program last wrote from `word` and has
  // not been changed since by anyone else.
  static bool is_recorded_conversion(const QString& pdf, const QString& word);
  // A document saved in place by the window: when it is a recorded conversion its
  // record follows the new content, so later opens of the same Word file keep
  // showing it, and it becomes the user's: a revised Word file goes beside it.
  static void conversion_saved(const QString& pdf);

  // The LibreOffice program: "soffice" (or "soffice.exe") on PATH, else the
  // usual install locations; empty when none is found.
  static QString find_libreoffice();

 private:
  static void record_conversion(const QString& pdf, const QString& word, const QString& word_digest);
};
