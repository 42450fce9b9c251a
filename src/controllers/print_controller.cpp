/*
 * Draws the open document onto a printer, one page raster per sheet. The menu path checks for a
 * document, runs the print dialog and hands the configured printer to the drawing loop, which can
 * also be called directly with a printer that is already set up. A failure on one page ends the
 * whole job.
 */
#include "controllers/print_controller.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <cstdio>

#include "controllers/pdf_controller.h"
#include "pdf/document.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/prompter.h"

PrintController::PrintController(PrintHost* host, QObject* parent) : QObject(parent), app(host) {}

void PrintController::print_current_document() { print_pdf(); }

void PrintController::print_pdf() {
  PDFController* ctl = app ? app->pdf_controller() : nullptr;
  if (!ctl || !ctl->has_document()) return;
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, app->print_parent());
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;
  print_to_printer(printer);
}

bool PrintController::print_to_printer(QPrinter& printer) {
  // Checked again because callers can come here without the dialog, and the dialog path lets time
  // pass after its own check.
  PDFController* ctl = app ? app->pdf_controller() : nullptr;
  if (!ctl || !ctl->has_document()) return false;
  QPainter painter;
  bool begun = false;
  try {
    if (!painter.begin(&printer)) return false;
    begun = true;
    // Read once before the loop, since setViewport below changes what viewport() returns.
    const QRect area = painter.viewport();
    const int count = ctl->page_count();
    for (int i = 0; i < count; ++i) {
      // The page's own raster when it has one, else a raster made for this
      // sheet only; pending pages print with their content, not blank.
      const QPixmap raster = ctl->render_page_for_output(i);
      if (raster.isNull()) throw RuntimeError(QStringLiteral("page %1 could not be rendered").arg(i + 1));
      const QSize fitted = raster.size().scaled(area.size(), Qt::KeepAspectRatio);
      // Window and viewport together do the scaling: a 1000x2000 raster on a 3000x4000 area gets a
      // 2000x4000 viewport, so drawing at 0,0 fills that.
      painter.setViewport(area.x(), area.y(), fitted.width(), fitted.height());
      painter.setWindow(raster.rect());
      painter.drawPixmap(0, 0, raster);
      // Only between pages, so three pages make two breaks and no blank last sheet.
      if (i + 1 < count) printer.newPage();
    }
    painter.end();
    return true;
  } catch (const std::exception& e) {
    platform::log("PRINT", error_text(e));
  } catch (...) {
  }
  if (begun && painter.isActive()) painter.end();
  return false;
}
