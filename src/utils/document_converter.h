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

class DocumentConverter {
 public:
  // How long one LibreOffice run may take.
  static constexpr int CONVERSION_TIMEOUT_MS = 180000;

  // True when the suffix is ".doc" or ".docx" in any letter case.
  static bool is_word_document(const QString& path);

  // Converts a Word file and returns the absolute path of the PDF. Throws
  // DocumentConversionError; a run that takes longer than timeout_ms throws
  // TimeoutError; file-system failures keep their own kinds and texts. When
  // stop_requested answers true while LibreOffice runs, LibreOffice is ended,
  // nothing is written and CancelledError is thrown. When a new conversion went
  // under a free name because the PDF of the Word file's own name is the user's,
  // kept_pdf receives that PDF's path (else it is cleared). Safe on any thread.
  static QString convert_to_pdf(const QString& path, const QString& output_path = QString(),
                                int timeout_ms = CONVERSION_TIMEOUT_MS,
                                const std::function<bool()>& stop_requested = {},
                                QString* kept_pdf = nullptr);

  // The name the folders LibreOffice writes into start with, under the
  // temporary folder.
  static constexpr char TEMP_PREFIX[] = "tolvan-docx";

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
  static void run_libreoffice(const QString& source, const QString& output, int timeout_ms,
                              const std::function<bool()>& stop_requested);
};
