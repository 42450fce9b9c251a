/*
 * Hands out the dialog's live widget members as raw pointers, so what a test changes through them
 * is the dialog itself and not a copy. ui_of makes a probe by value from a reference or a pointer,
 * and each accessor reads the dialog's member at the moment of the call. The probe keeps nothing
 * but the dialog's address, so the dialog must outlive it.
 */
#pragma once
// The compression dialog's own widgets, read by tests: they set the options as a user
// would and check what the dialog shows. The dialog befriends this class and nothing else.
#include "dialogs/compress_pdf_dialog.h"

class CompressPDFDialogProbe {
 public:
  explicit CompressPDFDialogProbe(CompressPDFDialog& dialog) : dialog_(&dialog) {}

  // const covers only the probe's own pointer: a const or temporary probe still yields widgets
  // that can be changed.
  QComboBox* level_combo() const { return dialog_->level_combo; }
  QDoubleSpinBox* target_size_spin() const { return dialog_->target_size_spin; }
  QSpinBox* quality_spin() const { return dialog_->quality_spin; }
  QSlider* quality_slider() const { return dialog_->quality_slider; }
  QSpinBox* dpi_spin() const { return dialog_->dpi_spin; }
  QCheckBox* optimize_images_check() const { return dialog_->optimize_images_check; }
  QCheckBox* downsample_images_check() const { return dialog_->downsample_images_check; }
  QCheckBox* jpeg_progressive_check() const { return dialog_->jpeg_progressive_check; }
  QCheckBox* remove_unused_objects_check() const { return dialog_->remove_unused_objects_check; }
  QCheckBox* compress_streams_check() const { return dialog_->compress_streams_check; }
  QCheckBox* remove_metadata_check() const { return dialog_->remove_metadata_check; }
  QCheckBox* linearize_pdf_check() const { return dialog_->linearize_pdf_check; }
  QCheckBox* preserve_bookmarks_check() const { return dialog_->preserve_bookmarks_check; }
  QCheckBox* preserve_links_check() const { return dialog_->preserve_links_check; }
  QCheckBox* preserve_annotations_check() const { return dialog_->preserve_annotations_check; }
  QGroupBox* pdf_group() const { return dialog_->pdf_group; }
  QGroupBox* preserve_group() const { return dialog_->preserve_group; }
  QLabel* summary_label() const { return dialog_->summary_label; }
  QLabel* analysis_label() const { return dialog_->analysis_label; }
  QPushButton* restore_button() const { return dialog_->restore_button; }

 private:
  // Not owned: the probe's end leaves the dialog alone, and copies of a probe share one dialog.
  CompressPDFDialog* dialog_;
};

inline CompressPDFDialogProbe ui_of(CompressPDFDialog& dialog) { return CompressPDFDialogProbe(dialog); }
// Dereferences at once, so the pointer must not be null.
inline CompressPDFDialogProbe ui_of(CompressPDFDialog* dialog) { return CompressPDFDialogProbe(*dialog); }
