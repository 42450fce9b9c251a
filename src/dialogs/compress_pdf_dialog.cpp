/*
 * Three dialogs around a PDF compression run; none of them does the compressing. The first turns a
 * level, its preset and a set of switches into CompressionOptions, the second shows progress and
 * treats an early close as Cancel, and the third lists the figures of a CompressionResult. In the
 * options dialog the widgets themselves are the state: presets write into them, and the summary
 * line and compression_options read them back. Its constructor therefore builds all widgets first,
 * then connects them, then applies the first preset.
 */
#include "dialogs/compress_pdf_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "utils/file_size.h"

namespace {

// The box is made without a parent; the form it is added to puts it under the dialog's ownership.
QCheckBox* check_box(const QString& tip, bool checked) {
  auto* box = new QCheckBox;
  box->setToolTip(tip);
  box->setChecked(checked);
  return box;
}

}  // namespace

CompressPDFDialog::CompressPDFDialog(const std::optional<PDFAnalysisResult>& analysis, QWidget* parent)
    : QDialog(parent), analysis_(analysis) {
  setWindowTitle(QStringLiteral("Compress PDF"));
  // Fixes the number format of the spin boxes, so the decimal sign is a point whatever the
  // system's language.
  const QLocale english(QLocale::English, QLocale::UnitedStates);

  level_combo = new QComboBox;
  // The enum value travels as item data, so current_level depends neither on the label nor on the
  // position of an entry.
  level_combo->addItem("Lossless", int(CompressionLevel::LOSSLESS));
  level_combo->addItem("Balanced", int(CompressionLevel::BALANCED));
  level_combo->addItem("Maximum", int(CompressionLevel::MAXIMUM));
  level_combo->addItem("Custom", int(CompressionLevel::CUSTOM));

  target_size_spin = new QDoubleSpinBox;
  target_size_spin->setLocale(english);
  target_size_spin->setDecimals(1);
  target_size_spin->setRange(0.0, 10240.0);
  target_size_spin->setSuffix(" MB");
  // Qt shows this text in place of the minimum, so 0.0 reads as "Disabled"; compression_options
  // likewise treats 0 as no target.
  target_size_spin->setSpecialValueText("Disabled");
  target_size_spin->setValue(0.0);
  target_size_spin->setToolTip("Try to reduce the document toward a target size in MB.");

  quality_spin = new QSpinBox;
  quality_spin->setLocale(english);
  quality_spin->setRange(1, 100);
  // This value and the DPI of 150 below are only starting points: apply_preset, at the end of the
  // constructor, replaces them with those of the first level, 100 and 300.
  quality_spin->setValue(85);
  quality_spin->setToolTip("JPEG quality used when recompressing images.");
  quality_slider = new QSlider(Qt::Horizontal);
  // The same range as the spin box, so either control can take the other's value without clamping
  // it.
  quality_slider->setRange(1, 100);
  quality_slider->setValue(85);
  quality_slider->setToolTip("Adjust JPEG image quality.");
  dpi_spin = new QSpinBox;
  dpi_spin->setLocale(english);
  dpi_spin->setRange(72, 600);
  dpi_spin->setValue(150);
  dpi_spin->setToolTip("Resolution used when downsampling images.");

  // The starting states here are repeated in restore_defaults; a change to one belongs in the
  // other too.
  optimize_images_check = check_box("Recompress embedded images when possible.", true);
  downsample_images_check = check_box("Reduce image resolution to decrease file size.", true);
  jpeg_progressive_check = check_box("Use progressive JPEG encoding when supported.", true);
  remove_unused_objects_check = check_box("Remove unused PDF objects.", true);
  compress_streams_check = check_box("Compress PDF content streams.", true);
  remove_metadata_check = check_box("Remove document metadata when possible.", false);
  linearize_pdf_check = check_box("Optimize the PDF for faster web viewing.", false);
  preserve_bookmarks_check = check_box("Keep document bookmarks.", true);
  preserve_links_check = check_box("Keep hyperlinks inside the document.", true);
  preserve_annotations_check = check_box("Keep annotations and markup.", true);

  auto* general = new QGroupBox("General");
  auto* gf = new QFormLayout(general);
  gf->addRow("Compression Level", level_combo);
  gf->addRow("Target Size", target_size_spin);

  auto* images = new QGroupBox("Image Optimization");
  auto* imf = new QFormLayout(images);
  imf->addRow("Image Quality", quality_spin);
  imf->addRow("JPEG Quality", quality_slider);
  imf->addRow("Image DPI", dpi_spin);
  imf->addRow("Optimize Images", optimize_images_check);
  imf->addRow("Downsample Images", downsample_images_check);
  imf->addRow("Progressive JPEG", jpeg_progressive_check);

  pdf_group = new QGroupBox("PDF Optimization");
  auto* pf = new QFormLayout(pdf_group);
  pf->addRow("Remove Unused Objects", remove_unused_objects_check);
  pf->addRow("Compress Streams", compress_streams_check);
  pf->addRow("Remove Metadata", remove_metadata_check);
  pf->addRow("Linearize PDF", linearize_pdf_check);

  preserve_group = new QGroupBox("Preserve Content");
  auto* prf = new QFormLayout(preserve_group);
  prf->addRow("Preserve Bookmarks", preserve_bookmarks_check);
  prf->addRow("Preserve Links", preserve_links_check);
  prf->addRow("Preserve Annotations", preserve_annotations_check);

  summary_label = new QLabel;
  // Plain text keeps Qt from guessing that a label's content is markup.
  summary_label->setTextFormat(Qt::PlainText);
  analysis_label = new QLabel;
  analysis_label->setTextFormat(Qt::PlainText);
  // Set once: the analysis is a copy taken at construction and does not change while the dialog is
  // open.
  analysis_label->setText(analysis_text());

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                       QDialogButtonBox::RestoreDefaults);
  restore_button = buttons->button(QDialogButtonBox::RestoreDefaults);
  restore_button->setText("Restore Defaults");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // This button has the reset role, so the box emits neither accepted nor rejected for it and it
  // needs a connection of its own.
  connect(restore_button, &QPushButton::clicked, this, &CompressPDFDialog::restore_defaults);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(general);
  layout->addWidget(images);
  layout->addWidget(pdf_group);
  layout->addWidget(preserve_group);
  layout->addWidget(summary_label);
  layout->addWidget(analysis_label);
  layout->addWidget(buttons);

  // The colours are read from the palette once and written into the sheet as fixed names. %4 is
  // used twice, for the group titles and for the labels.
  const QPalette pal = palette();
  setStyleSheet(
      QStringLiteral("QGroupBox { color: %1; background-color: %2; border: 1px solid %3; border-radius: 6px;"
                     " margin-top: 10px; padding: 10px; }"
                     "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px;"
                     " color: %4; background: transparent; }"
                     "QLabel { color: %4; background: transparent; }")
          .arg(pal.color(QPalette::WindowText).name(), pal.color(QPalette::Window).name(),
               pal.color(QPalette::Mid).name(), pal.color(QPalette::Text).name()));

  // The two controls follow each other without looping, because setValue emits only on a real
  // change: the spin box goes to 72, the slider follows and reports 72, and the spin box already
  // has it.
  connect(quality_spin, &QSpinBox::valueChanged, quality_slider, &QSlider::setValue);
  connect(quality_slider, &QSlider::valueChanged, quality_spin, &QSpinBox::setValue);
  connect(level_combo, &QComboBox::currentIndexChanged, this, [this] {
    // The preset comes first so that the summary is made from the new values.
    apply_preset();
    update_summary();
  });
  connect(target_size_spin, &QDoubleSpinBox::valueChanged, this, &CompressPDFDialog::update_summary);
  connect(quality_spin, &QSpinBox::valueChanged, this, &CompressPDFDialog::update_summary);
  connect(dpi_spin, &QSpinBox::valueChanged, this, &CompressPDFDialog::update_summary);

  // The combo box has stood at index 0 since its first item was added, so this line emits no
  // change; that is why the preset and the summary are applied by hand below.
  level_combo->setCurrentIndex(0);
  apply_preset();
  update_summary();
}

CompressionLevel CompressPDFDialog::current_level() const {
  return CompressionLevel(level_combo->currentData().toInt());
}

// Writes the level's quality and DPI into the controls and opens or locks the detailed ones.
// Custom sets no values, so it starts from what the previous level left: after Balanced, from 72
// and 120. The slider needs no line of its own, as it follows the spin box.
void CompressPDFDialog::apply_preset() {
  const CompressionLevel level = current_level();
  const bool custom = level == CompressionLevel::CUSTOM;
  if (level == CompressionLevel::LOSSLESS) {
    quality_spin->setValue(100);
    dpi_spin->setValue(300);
  } else if (level == CompressionLevel::BALANCED) {
    quality_spin->setValue(72);
    dpi_spin->setValue(120);
  } else if (level == CompressionLevel::MAXIMUM) {
    quality_spin->setValue(55);
    dpi_spin->setValue(96);
    // Only Maximum also drops the target size and switches all three image options on; the other
    // levels leave those controls as the user set them.
    target_size_spin->setValue(0.0);
    optimize_images_check->setChecked(true);
    downsample_images_check->setChecked(true);
    jpeg_progressive_check->setChecked(true);
  }
  // Locks the controls against the user only; setValue from a preset still works on a disabled
  // control.
  quality_spin->setEnabled(custom);
  quality_slider->setEnabled(custom);
  dpi_spin->setEnabled(custom);
  // Hiding the groups does not reset their boxes: choices made under Custom survive a change of
  // level and are still read by compression_options.
  pdf_group->setVisible(custom);
  preserve_group->setVisible(custom);
}

// Resets the target size and the switches, but keeps the chosen level.
void CompressPDFDialog::restore_defaults() {
  target_size_spin->setValue(0.0);
  for (QCheckBox* box :
       {optimize_images_check, downsample_images_check, jpeg_progressive_check, remove_unused_objects_check,
        compress_streams_check, preserve_bookmarks_check, preserve_links_check, preserve_annotations_check})
    box->setChecked(true);
  // These two are the switches that start off, as in the constructor.
  remove_metadata_check->setChecked(false);
  linearize_pdf_check->setChecked(false);
  apply_preset();
  // Called directly because a setValue that changes nothing emits no signal, and the check boxes
  // are not connected to the summary.
  update_summary();
}

QString CompressPDFDialog::summary_text() const {
  const double target = target_size_spin->value();
  // Comparing a double exactly is fine here: 0.0 is the lower limit of the box and is stored as
  // such. With Balanced and no target the line reads "Mode: Balanced | Target: Auto | JPEG: 72 |
  // DPI: 120".
  const QString target_text =
      target == 0.0 ? QStringLiteral("Auto") : QString::number(target, 'f', 1) + " MB";
  return QStringList{"Mode: " + level_combo->currentText(), "Target: " + target_text,
                     "JPEG: " + QString::number(quality_spin->value()),
                     "DPI: " + QString::number(dpi_spin->value())}
      .join(" | ");
}

QString CompressPDFDialog::analysis_text() const {
  // Without an analysis the label stays blank.
  if (!analysis_) return {};
  // Halves go to the even neighbour (2.5 shows 2).
  const double rounded = std::nearbyint(analysis_->estimated_reduction_percent);
  // The value is whole by now; the cast makes it print as an integer, so 41.6 appears as 42%. The
  // last percent sign is literal, as no digit follows it.
  return QStringLiteral("Pages: %1 | Images: %2 | Fonts: %3 | Estimated Reduction: %4%")
      .arg(analysis_->page_count)
      .arg(analysis_->image_count)
      .arg(analysis_->font_count)
      .arg(qint64(rounded));
}

void CompressPDFDialog::update_summary() { summary_label->setText(summary_text()); }

// A snapshot of the controls as they stand, whatever the level and whether or not their group is
// visible.
CompressionOptions CompressPDFDialog::compression_options() const {
  CompressionOptions o;
  o.compression_level = current_level();
  const double target = target_size_spin->value();
  // The field is left untouched when the target is disabled, so a reader can tell "no target" from
  // a size.
  if (target > 0.0) o.target_size_mb = target;
  o.image_quality = quality_spin->value();
  o.image_dpi = dpi_spin->value();
  o.optimize_images = optimize_images_check->isChecked();
  o.remove_unused_objects = remove_unused_objects_check->isChecked();
  o.compress_streams = compress_streams_check->isChecked();
  o.remove_metadata = remove_metadata_check->isChecked();
  o.linearize_pdf = linearize_pdf_check->isChecked();
  o.downsample_images = downsample_images_check->isChecked();
  o.jpeg_progressive = jpeg_progressive_check->isChecked();
  o.preserve_bookmarks = preserve_bookmarks_check->isChecked();
  o.preserve_links = preserve_links_check->isChecked();
  o.preserve_annotations = preserve_annotations_check->isChecked();
  return o;
}

// ---- progress ----

CompressProgressDialog::CompressProgressDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Compress PDF"));
  setModal(true);
  status_label = new QLabel("Compressing...");
  status_label->setAlignment(Qt::AlignCenter);
  progress_bar = new QProgressBar;
  // Progress is a percentage; set_progress expects 0 to 100, and Qt ignores a value outside the
  // range.
  progress_bar->setRange(0, 100);
  progress_bar->setValue(0);
  eta_label = new QLabel("Estimated time: --");
  eta_label->setAlignment(Qt::AlignCenter);
  cancel_button = new QPushButton("Cancel");
  // The button and an early close of the window end in the same reject(), so whoever runs the
  // compression has one signal to watch for a cancel.
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_label);
  layout->addWidget(progress_bar);
  layout->addWidget(eta_label);
  layout->addWidget(cancel_button);
}

void CompressProgressDialog::set_progress(int value) { progress_bar->setValue(value); }
void CompressProgressDialog::set_status(const QString& text) { status_label->setText(text); }
// The prefix is added here, so callers pass only the time itself.
void CompressProgressDialog::set_eta(const QString& text) { eta_label->setText("Estimated time: " + text); }
// To be called before the window is closed at the end of a run; until then closeEvent turns a
// close into a cancel. There is no way back within this class.
void CompressProgressDialog::allow_close() { allow_close_ = true; }

void CompressProgressDialog::closeEvent(QCloseEvent* event) {
  if (allow_close_) {
    // An ordinary close: QDialog's own handler would report it as a rejection.
    QWidget::closeEvent(event);
    return;
  }
  // Closing by the window's button while the run goes on means Cancel.
  event->ignore();
  reject();
}

// ---- result ----

CompressResultDialog::CompressResultDialog(const CompressionResult& result, QWidget* parent,
                                           const QStringList& notices)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Compression Result"));
  // The rows are kept as label and text pairs, so the form below and row_value show the same
  // strings.
  rows_ = {
      {"Original Size", utils::format_file_size(result.original_size)},
      {"Compressed Size", utils::format_file_size(result.compressed_size)},
      // A larger output is shown with a minus sign rather than refused.
      {"Saved", utils::format_signed_file_size(result.saved_bytes())},
      {"Reduction", QString::number(result.reduction_percent(), 'f', 1) + "%"},
      {"Optimized Images", QString::number(result.optimized_images)},
      {"Skipped Images", QString::number(result.skipped_images)},
  };
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  for (const auto& [label, value] : rows_) form->addRow(label, new QLabel(value));
  layout->addLayout(form);
  // One notice to a line; long ones wrap.
  notices_label = new QLabel(notices.join('\n'));
  notices_label->setTextFormat(Qt::PlainText);
  notices_label->setWordWrap(true);
  notices_label->setVisible(!notices.isEmpty());
  layout->addWidget(notices_label);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

// Finds a row by its exact label, "Saved" for instance, and returns the text as displayed, with
// its unit. An unknown label gives an empty string.
QString CompressResultDialog::row_value(const QString& label) const {
  for (const auto& [l, v] : rows_)
    if (l == label) return v;
  return {};
}
