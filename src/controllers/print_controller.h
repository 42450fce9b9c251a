#pragma once
// File > Print: the open document's page rasters go to the printer one page per
// sheet, each scaled to the printable area with its proportions kept. Pages
// are rendered one at a time while printing, so a long document never holds
// more than one extra raster.
#include <QObject>

class PDFController;
class QPrinter;
class QWidget;

class PrintHost {
 public:
  virtual ~PrintHost() = default;
  virtual PDFController* pdf_controller() = 0;
  // The window the print dialog is modal over.
  virtual QWidget* print_parent() { return nullptr; }
};

class PrintController : public QObject {
  Q_OBJECT
 public:
  explicit PrintController(PrintHost* app, QObject* parent = nullptr);

  PrintHost* app;

  void print_current_document();
  // Shows the print dialog and prints when it is accepted; nothing without a document.
  void print_pdf();
  // Prints every page onto an already set-up printer. False when printing
  // failed (the failure is dropped without a message, as a cancelled print).
  bool print_to_printer(QPrinter& printer);
};
