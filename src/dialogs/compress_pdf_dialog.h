#pragma once
// The three dialogs of a compression run: the options (level, target, image
// settings and the analysis of the file), the progress with Cancel, and the
// result. Their texts are fixed English texts.
#include <QDialog>
#include <QStringList>
#include <optional>

#include "models/pdf/compression_models.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;

class CompressPDFDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CompressPDFDialog(const std::optional<PDFAnalysisResult>& analysis = std::nullopt,
                             QWidget* parent = nullptr);

  CompressionOptions compression_options() const;
  void restore_defaults();
  QString summary_text() const;
  QString analysis_text() const;

 private:
  // Tests read the dialog's widgets through it.
  friend class CompressPDFDialogProbe;

  QComboBox* level_combo = nullptr;
  QDoubleSpinBox* target_size_spin = nullptr;
  QSpinBox* quality_spin = nullptr;
  QSlider* quality_slider = nullptr;
  QSpinBox* dpi_spin = nullptr;
  QCheckBox* optimize_images_check = nullptr;
  QCheckBox* downsample_images_check = nullptr;
  QCheckBox* jpeg_progressive_check = nullptr;
  QCheckBox* remove_unused_objects_check = nullptr;
  QCheckBox* compress_streams_check = nullptr;
  QCheckBox* remove_metadata_check = nullptr;
  QCheckBox* linearize_pdf_check = nullptr;
  QCheckBox* preserve_bookmarks_check = nullptr;
  QCheckBox* preserve_links_check = nullptr;
  QCheckBox* preserve_annotations_check = nullptr;
  QGroupBox* pdf_group = nullptr;
  QGroupBox* preserve_group = nullptr;
  QLabel* summary_label = nullptr;
  QLabel* analysis_label = nullptr;
  QPushButton* restore_button = nullptr;

  void apply_preset();
  void update_summary();
  CompressionLevel current_level() const;

  std::optional<PDFAnalysisResult> analysis_;
};

class CompressProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CompressProgressDialog(QWidget* parent = nullptr);

  void set_progress(int value);
  void set_status(const QString& text);
  void set_eta(const QString& text);
  void allow_close();

  QLabel* status_label = nullptr;
  QProgressBar* progress_bar = nullptr;
  QLabel* eta_label = nullptr;
  QPushButton* cancel_button = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool allow_close_ = false;
};

class CompressResultDialog : public QDialog {
  Q_OBJECT
 public:
  // notices: translated lines shown under the figures (how the run went).
  explicit CompressResultDialog(const CompressionResult& result, QWidget* parent = nullptr,
                                const QStringList& notices = {});

  // The value of a row by its label ("Original Size", ...).
  QString row_value(const QString& label) const;
  QLabel* notices_label = nullptr;

 private:
  QList<QPair<QString, QString>> rows_;
};
