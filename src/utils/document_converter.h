#pragma once
// Word documents are shown and edited as PDF files: a ".doc"/".docx" file is
// converted by LibreOffice (headless, as a child process) into a PDF of the
// same name beside it, which later opens reuse while it is up to date.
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
  // nothing is written and CancelledError is thrown. Safe on any thread.
  static QString convert_to_pdf(const QString& path, const QString& output_path = QString(),
                                int timeout_ms = CONVERSION_TIMEOUT_MS,
                                const std::function<bool()>& stop_requested = {});

  // The LibreOffice program: "soffice" (or "soffice.exe") on PATH, else the
  // usual install locations; empty when none is found.
  static QString find_libreoffice();

 private:
  static void run_libreoffice(const QString& source, const QString& output, int timeout_ms,
                              const std::function<bool()>& stop_requested);
};
