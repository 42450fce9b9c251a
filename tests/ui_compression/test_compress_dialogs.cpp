// The options dialog's presets, summary and analysis lines; the progress
// dialog's close button; the result dialog's rows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include "dialogs/compress_pdf_dialog.h"
#include "support/compress_pdf_dialog_probe.h"

// Drives the compression dialogs without compressing anything: widgets are set as a user would set
// them, and the labels, enabled states and returned options are compared. In the options dialog
// the level decides the quality and resolution, and the summary line and compression_options()
// follow the widgets. The progress dialog is checked for what closing it means, and the result
// dialog for the rows it derives from the sizes. The options test is one long sequence in which
// each step starts from the state the previous one left.
TEST(CompressPDFDialog, OpensAtLosslessAndFollowsTheLevel) {
  CompressPDFDialog d;
  EXPECT_EQ(d.windowTitle(), "Compress PDF");
  EXPECT_EQ(ui_of(d).level_combo()->currentText(), "Lossless");
  EXPECT_EQ(ui_of(d).quality_spin()->value(), 100);
  EXPECT_EQ(ui_of(d).dpi_spin()->value(), 300);
  EXPECT_FALSE(ui_of(d).quality_spin()->isEnabled() || ui_of(d).quality_slider()->isEnabled() ||
               ui_of(d).dpi_spin()->isEnabled());
  // Asks isHidden() because the dialog is not shown, and isVisible() would be false whatever the
  // level.
  EXPECT_TRUE(ui_of(d).pdf_group()->isHidden() && ui_of(d).preserve_group()->isHidden());
  EXPECT_EQ(ui_of(d).summary_label()->text(), "Mode: Lossless | Target: Auto | JPEG: 100 | DPI: 300");
  EXPECT_EQ(ui_of(d).analysis_label()->text(), "");

  ui_of(d).level_combo()->setCurrentIndex(3);  // Custom keeps the values of the level left
  EXPECT_TRUE(ui_of(d).quality_spin()->isEnabled() && ui_of(d).quality_slider()->isEnabled() &&
              ui_of(d).dpi_spin()->isEnabled());
  EXPECT_EQ(ui_of(d).quality_spin()->value(), 100);
  EXPECT_FALSE(ui_of(d).pdf_group()->isHidden() || ui_of(d).preserve_group()->isHidden());
  // Slider and spin box drive each other, so each direction gets its own value: 60 set on the
  // slider, then 65 on the spin box.
  ui_of(d).quality_slider()->setValue(60);
  EXPECT_EQ(ui_of(d).quality_spin()->value(), 60);
  EXPECT_TRUE(ui_of(d).summary_label()->text().contains("JPEG: 60"));
  ui_of(d).quality_spin()->setValue(65);
  EXPECT_EQ(ui_of(d).quality_slider()->value(), 65);

  // Balanced replaces the 65 typed under Custom with its own 72 and locks the group away again.
  ui_of(d).level_combo()->setCurrentIndex(1);
  EXPECT_EQ(ui_of(d).quality_spin()->value(), 72);
  EXPECT_EQ(ui_of(d).dpi_spin()->value(), 120);
  EXPECT_TRUE(ui_of(d).pdf_group()->isHidden());

  ui_of(d).target_size_spin()->setValue(5.0);
  EXPECT_EQ(ui_of(d).summary_label()->text(), "Mode: Balanced | Target: 5.0 MB | JPEG: 72 | DPI: 120");
  EXPECT_EQ(d.compression_options().target_size_mb, 5.0);
  ui_of(d).level_combo()->setCurrentIndex(0);
  EXPECT_EQ(ui_of(d).target_size_spin()->value(), 5.0) << "Lossless keeps the target";
  // Unchecked first, so that finding it checked after the switch to Maximum shows that the level
  // sets it.
  ui_of(d).optimize_images_check()->setChecked(false);
  ui_of(d).level_combo()->setCurrentIndex(2);
  // Zero stands for no target: the box reads "Disabled", and the options hold an empty optional
  // instead of 0.0.
  EXPECT_EQ(ui_of(d).target_size_spin()->value(), 0.0) << "Maximum drops the target";
  EXPECT_EQ(ui_of(d).target_size_spin()->text(), "Disabled");
  EXPECT_TRUE(ui_of(d).optimize_images_check()->isChecked());

  const CompressionOptions o = d.compression_options();
  EXPECT_EQ(o.compression_level, CompressionLevel::MAXIMUM);
  EXPECT_FALSE(o.target_size_mb.has_value());
  EXPECT_EQ(o.image_quality, 55);
  EXPECT_EQ(o.image_dpi, 96);
}

// Restoring under Custom resets the target and the check boxes but not the quality, which stays at
// the 50 set here. The second half checks how the estimate is rounded.
TEST(CompressPDFDialog, RestoreDefaultsAndAnalysisLine) {
  CompressPDFDialog d;
  ui_of(d).level_combo()->setCurrentIndex(3);
  ui_of(d).quality_spin()->setValue(50);
  ui_of(d).target_size_spin()->setValue(3.0);
  ui_of(d).remove_metadata_check()->setChecked(true);
  ui_of(d).preserve_links_check()->setChecked(false);
  ui_of(d).restore_button()->click();
  EXPECT_EQ(ui_of(d).target_size_spin()->value(), 0.0);
  EXPECT_FALSE(ui_of(d).remove_metadata_check()->isChecked());
  EXPECT_TRUE(ui_of(d).preserve_links_check()->isChecked());
  EXPECT_EQ(ui_of(d).quality_spin()->value(), 50) << "Custom keeps its values";

  struct Case {
    double estimate;
    QString shown;
  };
  // Halves go to the even neighbour: 2.5 shows as 2% and 7.5 as 8%. Plain rounding up of halves
  // would show 3% for the first.
  for (const Case& c : std::vector<Case>{{2.5, "2%"}, {7.5, "8%"}, {80.0, "80%"}, {0.0, "0%"}}) {
    PDFAnalysisResult a;
    a.page_count = 3;
    a.image_count = 1;
    a.font_count = 2;
    a.estimated_reduction_percent = c.estimate;
    CompressPDFDialog with(a);
    EXPECT_EQ(ui_of(with).analysis_label()->text(),
              "Pages: 3 | Images: 1 | Fonts: 2 | Estimated Reduction: " + c.shown);
  }
}

// Closes the dialog twice, once as it stands and once after allow_close(), and counts the rejected
// signals.
TEST(CompressProgressDialog, CloseButtonMeansCancelUntilAllowed) {
  CompressProgressDialog d;
  EXPECT_EQ(d.status_label->text(), "Compressing...");
  EXPECT_EQ(d.eta_label->text(), "Estimated time: --");
  d.set_progress(42);
  d.set_status("Saving PDF...");
  // An empty text leaves only the prefix; the "--" placeholder belongs to the start and does not
  // return.
  d.set_eta("");
  EXPECT_EQ(d.progress_bar->value(), 42);
  EXPECT_EQ(d.status_label->text(), "Saving PDF...");
  EXPECT_EQ(d.eta_label->text(), "Estimated time: ");

  QSignalSpy rejected(&d, &QDialog::rejected);
  d.show();
  d.close();
  EXPECT_EQ(rejected.size(), 1);
  EXPECT_FALSE(d.isVisible());
  // Shown again so that the second close acts on a visible dialog, as the first one did.
  d.show();
  d.allow_close();
  d.close();
  EXPECT_EQ(rejected.size(), 1) << "an allowed close is not a cancellation";
  EXPECT_FALSE(d.isVisible());
}

// The rows follow from two sizes: 2048 - 1536 = 512 bytes saved, and 512 / 2048 = 25.0%.
TEST(CompressResultDialog, Rows) {
  CompressionResult r;
  r.original_size = 2048;
  r.compressed_size = 1536;
  r.optimized_images = 3;
  r.skipped_images = 1;
  CompressResultDialog d(r, nullptr, {"note"});
  EXPECT_EQ(d.windowTitle(), "Compression Result");
  EXPECT_EQ(d.row_value("Original Size"), "2.00 KB");
  EXPECT_EQ(d.row_value("Compressed Size"), "1.50 KB");
  EXPECT_EQ(d.row_value("Saved"), "512 B");
  EXPECT_EQ(d.row_value("Reduction"), "25.0%");
  EXPECT_EQ(d.row_value("Optimized Images"), "3");
  EXPECT_EQ(d.row_value("Skipped Images"), "1");
  EXPECT_EQ(d.notices_label->text(), "note");

  // Growth is reported as a negative saving, not cut off at zero: 2048 - 2560 = -512 bytes, or
  // -25.0%.
  r.compressed_size = 2560;  // larger than the input
  CompressResultDialog larger(r);
  EXPECT_EQ(larger.row_value("Saved"), "-512 B");
  EXPECT_EQ(larger.row_value("Reduction"), "-25.0%");
  // This dialog was given no notices, so the label is hidden and not just empty.
  EXPECT_TRUE(larger.notices_label->isHidden());
}
