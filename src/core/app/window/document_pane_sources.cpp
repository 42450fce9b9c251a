// New documents built from files and images, files and PDFs added to the open
// document, and files dropped on the pages rail.
//
// Every source is checked before anything changes: a file that cannot be
// used (missing, a folder, an unsupported kind, an image that does not
// decode, a PDF that cannot be read) is named to the user and the document
// stays as it was.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "controllers/document/word_conversion.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/document_events.h"
#include "core/account/usage_events.h"
#include "core/app/window/document_pane.h"
#include "pdf/document.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "utils/document_converter.h"
#include "utils/image_pdf.h"
#include "utils/pdf_page_fit.h"

namespace {

constexpr int DRAG_RELEASE_MS = 100;

QString lower_suffix(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

bool is_word(const QString& path) { return DocumentConverter::is_word_document(path); }

bool is_insertable_image(const QString& path) {
  return DocumentPane::IMAGE_INSERT_EXTENSIONS.contains(lower_suffix(path));
}

bool is_base_document(const QString& path) {
  return DocumentPane::DOCUMENT_BASE_EXTENSIONS.contains(lower_suffix(path));
}

// A dropped path that names no file (a folder, a missing file) or a kind of
// file that cannot become pages.
bool is_unusable(const QString& path) {
  if (!QFileInfo(path).isFile()) return true;
  return !is_base_document(path) && !is_insertable_image(path) && !utils::is_image_path(path);
}

// A PDF opened for reading its pages; a file that cannot be read, or that has
// no page, throws naming the file.
pdf::Document open_source_pdf(const QString& path, const QString& shown_name) {
  try {
    pdf::Document doc = pdf::Document::open_file(path);
    if (doc.page_count() <= 0) throw ValueError(QStringLiteral("Source PDF contains no pages"));
    return doc;
  } catch (const std::exception& e) {
    throw RuntimeError(shown_name + QStringLiteral(": ") + error_text(e));
  }
}

// The image decoded once, so a broken file is found before any page is made.
QSize decoded_image_size(const QString& normalized, const QString& shown_name) {
  QImageReader reader(normalized);
  const QImage image = reader.read();
  if (image.isNull())
    throw RuntimeError(QStringLiteral("Cannot decode image: ") + shown_name + QStringLiteral(" (") +
                       reader.errorString() + QLatin1Char(')'));
  return image.size();
}

QString file_name_of(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  return name.isEmpty() ? path : name;
}

// A normalised image as a page of its own at `index`, scaled to the reference page
// and centred; its size read from its header, since decoding it is the engine's.
void insert_image_page(pdf::Document& doc, const QString& normalized, const QString& shown_name, int index) {
  QSize pixels = QImageReader(normalized).size();
  if (!pixels.isValid()) pixels = decoded_image_size(normalized, shown_name);
  const QSizeF page = utils::reference_page_size(&doc);
  const double scale =
      std::min(page.width() / std::max(1, pixels.width()), page.height() / std::max(1, pixels.height()));
  const QSizeF shown(pixels.width() * scale, pixels.height() * scale);
  const QRectF rect(QPointF((page.width() - shown.width()) / 2, (page.height() - shown.height()) / 2), shown);
  QFile file(normalized);
  if (!file.open(QIODevice::ReadOnly)) throw RuntimeError(QStringLiteral("Cannot read image: ") + shown_name);
  const QByteArray encoded = file.readAll();

  pdf::Document single = pdf::Document::new_document();
  const int p = single.new_page(-1, page);
  single.insert_image(p, rect, encoded, pdf::ImageFit::Stretch);
  const int count = doc.page_count();
  doc.insert_pages_from(single, std::clamp(index, 0, count));
  single.close();
}

// Builds what would be inserted (every source opened and fitted) before the
// receiving document is touched.
struct PreparedSource {
  std::optional<pdf::Document> fitted;  // a PDF's pages, letterboxed
  QString image;                        // or an image
};

}  // namespace

void DocumentPane::set_suggested_save_folder(const QStringList& paths) {
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    const QFileInfo info(path);
    if (info.isFile()) {
      suggested_save_folder_ = info.absolutePath();
      return;
    }
    if (info.isDir()) {
      suggested_save_folder_ = info.absoluteFilePath();
      return;
    }
  }
}

// ---------------------------------------------------------------- image pages

void DocumentPane::insert_image_page_at_index(pdf::Document& doc, const QString& image_path, int index) {
  const QString normalized = utils::normalize_image_for_pdf(image_path);
  // A file taken as it is was not decoded yet: a broken one fails before the page is made.
  if (normalized == image_path) decoded_image_size(normalized, file_name_of(image_path));
  insert_image_page(doc, normalized, file_name_of(image_path), index);
}

void DocumentPane::append_image_page_to_doc(pdf::Document& doc, const QString& image_path) {
  insert_image_page_at_index(doc, image_path, doc.page_count());
}

// ---------------------------------------------------------------- sources

std::pair<QStringList, QStringList> DocumentPane::classify_organize_paths(const QStringList& paths) const {
  QStringList bases;
  QStringList images;
  for (const QString& path : paths) {
    if (!QFileInfo(path).isFile()) continue;
    if (is_base_document(path))
      bases.append(path);
    else if (utils::is_image_path(path))
      images.append(path);
  }
  return {bases, images};
}

QString DocumentPane::resolve_base_document_path(const QString& path) {
  if (!is_word(path)) return path;
  return word_conversion::convert_in_background(host_.pane_window(), path, t("Loading file..."), t("Cancel"));
}

bool DocumentPane::create_new_pdf_from_sources(const QStringList& base_paths, const QStringList& image_paths,
                                               std::unique_ptr<pdf::Document> base_document,
                                               const QString& name_stem) {
  if (base_paths.isEmpty() && !base_document && image_paths.isEmpty()) {
    platform::prompter().warning(host_.pane_window(), t("Notice"), t("Organize none valid"));
    return false;
  }
  const int documents = int(base_paths.size()) + (base_paths.isEmpty() && base_document ? 1 : 0);
  // Every source is read once before anything else happens: a file that fails
  // leaves the window as it was, and Word files are converted only once.
  QStringList resolved;
  QStringList images;  // normalised once: a large photo is not converted again for its page
  try {
    for (const QString& base : base_paths) {
      resolved.append(resolve_base_document_path(base));
      open_source_pdf(resolved.back(), file_name_of(base)).close();
    }
    for (const QString& image : image_paths) {
      images.append(utils::normalize_image_for_pdf(image));
      // A converted image was decoded by its conversion; one taken as it is is decoded here.
      if (images.back() == image) decoded_image_size(image, file_name_of(image));
    }
  } catch (const CancelledError&) {
    return false;  // the user stopped a Word conversion: nothing changes, nothing to report
  } catch (const std::exception& e) {
    platform::prompter().critical(host_.pane_window(), t("Error"), error_text(e));
    return false;
  }

  // The open document's unsaved changes are asked about before it is read:
  // a save puts them into its file, which may be a source.
  if (pdf_controller_ && pdf_controller_->has_document() && pdf_controller_->has_changes()) {
    const platform::UnsavedChoice answer = host_.pane_ask_save_changes();
    if (answer == platform::UnsavedChoice::Save) {
      if (!save_pdf(std::nullopt, false)) return false;
      const QString saved = pdf_controller_->current_file_path();
      if (base_document && !saved.isEmpty()) {
        try {
          // The bytes just saved, not whatever the file holds by now.
          const auto& written =
              pdf_controller_->has_document() ? pdf_controller_->document()->source() : nullptr;
          base_document = std::make_unique<pdf::Document>(written ? pdf::Document::open_source(written)
                                                                  : pdf::Document::open_file(saved));
        } catch (const std::exception& e) {
          platform::prompter().critical(host_.pane_window(), t("Error"), error_text(e));
          return false;
        }
      }
    } else if (answer != platform::UnsavedChoice::Discard) {
      return false;
    }
  }

  std::unique_ptr<pdf::Document> built;
  QString source_path;
  QString stem;
  const auto add_images = [&](pdf::Document& doc) {
    for (qsizetype i = 0; i < images.size(); ++i)
      insert_image_page(doc, images[i], file_name_of(image_paths[i]), doc.page_count());
  };
  try {
    if (!base_paths.isEmpty()) {
      source_path = base_paths.front();
      stem = QFileInfo(source_path).completeBaseName();
      built = std::make_unique<pdf::Document>(open_source_pdf(resolved.front(), file_name_of(source_path)));
      for (qsizetype i = 1; i < base_paths.size(); ++i) {
        pdf::Document more = open_source_pdf(resolved[i], file_name_of(base_paths[i]));
        utils::insert_pdf_fitted(*built, more);
        more.close();
      }
      add_images(*built);
    } else if (base_document) {
      built = std::move(base_document);
      add_images(*built);
    } else {
      source_path = image_paths.front();
      stem = QFileInfo(source_path).completeBaseName();
      built = std::make_unique<pdf::Document>(pdf::Document::new_document());
      add_images(*built);
    }
  } catch (const std::exception& e) {
    platform::prompter().critical(host_.pane_window(), t("Error"), error_text(e));
    return false;
  }
  if (!name_stem.isEmpty()) stem = name_stem;
  if (stem.isEmpty()) stem = QStringLiteral("organized");
  if (built->page_count() <= 0) {
    platform::prompter().critical(host_.pane_window(), t("Error"), t("Organize render failed"));
    return false;
  }

  usage_events::track(QStringLiteral("merge_ran"), {{QStringLiteral("feature"), QStringLiteral("merge")}});
  usage_events::track(QStringLiteral("feature_used"), {{QStringLiteral("feature"), QStringLiteral("merge")}});

  try {
    pdf_controller_->adopt_document(std::move(built));
  } catch (const std::exception& e) {
    platform::prompter().critical(host_.pane_window(), t("Error"), error_text(e));
    return false;
  }
  if (page_undo_stack_) page_undo_stack_->clear();
  unsaved_image_bundle_name_ = stem + QStringLiteral("_organized.pdf");
  set_suggested_save_folder(QStringList{source_path} + base_paths);
  const QString message =
      t("Organize new pdf success")
          .replace(QStringLiteral("{docs}"), tn("Organize document count", documents))
          .replace(QStringLiteral("{images}"), tn("Organize image count", image_paths.size()));
  show_document_in_editor(source_path, message);
  return true;
}

void DocumentPane::show_document_in_editor(const QString& source_path, const QString& success_message) {
  const QString absolute = source_path.isEmpty() ? QString() : QFileInfo(source_path).absoluteFilePath();
  // Appendix drafts belong to the document they were made for.
  if (appendix_bound_document_.isEmpty() || absolute != appendix_bound_document_) {
    appendix_bound_document_ = absolute;
    reset_appendix_state();
  }

  host_.pane_show_page_view();
  if (pdf_controller_) pdf_controller_->set_scene(scene_);
  current_page_number = 0;
  host_.pane_lay_out_pages_rail();
  page_view_controller_->update_thumbnails(QList<int>{});
  page_view_controller_->display_all_pages();
  page_view_controller_->start_progressive_pdf_load();
  // A new document is shown from the top of its first page, after the fit the layout queued.
  QTimer::singleShot(0, this, [this] {
    platform::guarded("PAGES", [this] {
      if (!page_items.isEmpty()) page_view_controller_->scroll_to_page(0, false, true);
    });
  });

  const QString label = t("New document from images");
  set_suggested_save_folder({source_path});
  emit events_.new_document_shown(label, source_path);
  if (!success_message.isEmpty()) show_success_message(success_message);
}

bool DocumentPane::take_open_document_as_base(QStringList& bases, std::unique_ptr<pdf::Document>& in_memory) {
  const QString file = pdf_controller_->file_path();
  if (!file.isEmpty() && QFileInfo(file).isFile()) {
    bases.append(file);
    return true;
  }
  try {
    in_memory = std::make_unique<pdf::Document>(pdf_controller_->document()->duplicate());
  } catch (const std::exception& e) {
    platform::prompter().critical(host_.pane_window(), t("Error"), error_text(e));
    return false;
  }
  return true;
}

void DocumentPane::insert_images_into_document(std::optional<QStringList> paths) {
  QStringList chosen;
  if (paths) {
    for (const QString& p : *paths)
      if (QFileInfo(p).isFile()) chosen.append(p);
  } else {
    platform::FileRequest request;
    request.parent = host_.pane_window();
    request.caption = t("Organize to PDF");
    request.directory = default_work_folder();
    request.filter = QStringLiteral(
        "Documents and Images (*.pdf *.doc *.docx *.png *.jpg *.jpeg *.bmp *.tif *.tiff *.webp *.gif *.heic "
        "*.heif);;Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.webp *.gif *.heic *.heif);;PDF "
        "(*.pdf);;All "
        "Files (*)");
    chosen = platform::prompter().open_files(request);
  }
  if (chosen.isEmpty()) return;

  auto [bases, images] = classify_organize_paths(chosen);
  std::unique_ptr<pdf::Document> in_memory;
  QString stem;
  if (bases.isEmpty() && pdf_controller_ && pdf_controller_->has_document()) {
    if (!take_open_document_as_base(bases, in_memory)) return;
    if (in_memory) {
      stem = QFileInfo(unsaved_image_bundle_name_).completeBaseName();
      stem.remove(QStringLiteral("_organized")).remove(QStringLiteral("_album"));
      if (stem.isEmpty()) stem = QStringLiteral("document");
    }
  }
  if (bases.isEmpty() && images.isEmpty() && !in_memory) {
    platform::prompter().warning(host_.pane_window(), t("Notice"), t("Organize none valid"));
    return;
  }
  create_new_pdf_from_sources(bases, images, std::move(in_memory), stem);
}

// ---------------------------------------------------------------- adding to the open document

void DocumentPane::attach_files_to_current_document(const QStringList& paths) {
  if (!pdf_controller_ || !pdf_controller_->has_document()) {
    platform::prompter().warning(host_.pane_window(), t("Notice"), t("You must open a PDF file first"));
    return;
  }
  QStringList files;
  for (const QString& p : paths)
    if (QFileInfo(p).isFile()) files.append(p);
  if (files.isEmpty()) {
    platform::prompter().warning(host_.pane_window(), t("Notice"), t("WS attach failed"));
    return;
  }
  const int before = pdf_controller_->page_count();
  int position = before;
  try {
    try {
      pdf_controller_->edit_pages([&](pdf::Document& doc) {
        for (const QString& path : files) {
          if (is_word(path) || lower_suffix(path) == QLatin1String(".pdf")) {
            pdf::Document source = open_source_pdf(resolve_base_document_path(path), file_name_of(path));
            position += utils::insert_pdf_fitted(doc, source, position);
            source.close();
          } else if (is_insertable_image(path)) {
            insert_image_page_at_index(doc, path, position);
            ++position;
          }
        }
      });
    } catch (...) {
      // Pages added before the failure stay and are shown.
      if (position > before) pdf_controller_->set_changed(true);
      reload_pages_after_change();
      page_view_controller_->update_thumbnails();
      throw;
    }
    if (position > before) pdf_controller_->set_changed(true);
    reload_pages_after_change();
    page_view_controller_->update_thumbnails();
    current_page_number = std::max(0, position - 1);
    page_view_controller_->scroll_to_page(current_page_number, false);
    show_success_message(t("WS attach success"));
  } catch (const CancelledError&) {
    // Stopped during a Word conversion: what was added before stays, as shown above.
  } catch (const std::exception& e) {
    platform::prompter().critical(host_.pane_window(), t("Error"), error_text(e));
  }
}

void DocumentPane::handle_files_dropped(const QStringList& paths, int insert_index) {
  is_dragging = true;
  const auto release =
      qScopeGuard([this] { QTimer::singleShot(DRAG_RELEASE_MS, this, [this] { is_dragging = false; }); });

  QStringList refused;
  for (const QString& path : paths)
    if (is_unusable(path)) refused.append(path);
  if (!refused.isEmpty()) {
    report_unusable_files(refused);
    return;
  }

  const bool has_document = pdf_controller_ && pdf_controller_->has_document();
  if (!has_document) {
    QStringList pdfs;
    QStringList words;
    QStringList images;
    for (const QString& path : paths) {
      if (is_insertable_image(path))
        images.append(path);
      else if (lower_suffix(path) == QLatin1String(".pdf"))
        pdfs.append(path);
      else if (is_word(path))
        words.append(path);
    }
    if (pdfs.isEmpty() && words.isEmpty() && images.isEmpty()) {
      platform::prompter().warning(host_.pane_window(), t("Notice"), t("You must open a PDF file first"));
      return;
    }
    create_new_pdf_from_sources(pdfs + words, images);
    return;
  }

  auto [bases, images] = classify_organize_paths(paths);
  if (!images.isEmpty()) {
    std::unique_ptr<pdf::Document> in_memory;
    QString stem;
    if (bases.isEmpty()) {
      if (!take_open_document_as_base(bases, in_memory)) return;
      if (in_memory) stem = QStringLiteral("document");
    }
    create_new_pdf_from_sources(bases, images, std::move(in_memory), stem);
    return;
  }

  // PDFs and Word files go in at the drop position. Each is opened and fitted
  // first; the document changes only once all of them are ready.
  const int count = pdf_controller_->page_count();
  const int at = std::clamp(insert_index, 0, count);
  std::vector<pdf::Document> fitted;
  try {
    const QSizeF size = utils::reference_page_size(pdf_controller_->document());
    for (const QString& path : bases) {
      pdf::Document source = open_source_pdf(resolve_base_document_path(path), file_name_of(path));
      fitted.push_back(utils::build_fitted_pdf(source, size.width(), size.height()));
      source.close();
    }
  } catch (const CancelledError&) {
    return;
  } catch (const std::exception& e) {
    platform::prompter().critical(host_.pane_window(), t("Error"), error_text(e));
    return;
  }
  int position = at;
  try {
    int added = 0;
    for (const pdf::Document& f : fitted) added += f.page_count();
    {
      ScopedOverlayPageMap follow(page_view_controller_, OverlayPageMap::after_insert(count, at, added));
      pdf_controller_->edit_pages([&](pdf::Document& doc) {
        for (const pdf::Document& f : fitted) position += doc.insert_pages_from(f, position);
      });
      pdf_controller_->set_changed(true);
      const OverlayPageMap inserted = OverlayPageMap::after_insert(count, at, position - at);
      reload_pages_after_change(&inserted);
    }
    page_view_controller_->update_thumbnails();
    current_page_number = position > at ? position - 1 : std::max(0, at - 1);
    page_view_controller_->scroll_to_page(current_page_number, false);
    notify_pages_changed(OverlayPageMap::after_insert(count, at, position - at));
    show_success_message(t("✓ Files added"));
  } catch (const std::exception& e) {
    platform::prompter().critical(host_.pane_window(), t("Error"), error_text(e));
  }
}

bool DocumentPane::open_document_in_place(const QString& path, bool changes_lost) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  PDFController* discarded = nullptr;
  quint64 discarded_serial = 0;
  if (pdf_controller_ && pdf_controller_->has_document() && pdf_controller_->has_changes()) {
    const platform::UnsavedChoice answer =
        changes_lost ? platform::UnsavedChoice::Discard : host_.pane_ask_save_changes();
    if (answer == platform::UnsavedChoice::Save) {
      if (!save_pdf(std::nullopt, false)) return false;
    } else if (answer != platform::UnsavedChoice::Discard) {
      return false;
    }
    // Answered once: the load below must not ask again.
    if (pdf_controller_->has_changes()) {
      discarded = pdf_controller_;
      discarded_serial = discarded->document_serial();
      discarded->set_changed(false);
    }
  }
  force_pdf_in_place_ = true;
  const auto clear = qScopeGuard([this] { force_pdf_in_place_ = false; });
  // The changes are given up only once another document took their place: a
  // file that fails to open leaves them shown, and still to be asked about.
  const auto keep_unreplaced = qScopeGuard([&] {
    if (discarded && pdf_controller_ == discarded && discarded->has_document() &&
        discarded->document_serial() == discarded_serial)
      discarded->set_changed(true);
  });
  if (document_load_controller_) document_load_controller_->load_pdf_file(path, true);
  return true;
}

void DocumentPane::report_unusable_files(const QStringList& paths) {
  if (paths.isEmpty()) return;
  QStringList names;
  for (const QString& path : paths) names.append(file_name_of(path));
  platform::prompter().warning(
      host_.pane_window(), t("Notice"),
      t("Files not inserted").replace(QStringLiteral("{files}"), names.join(QLatin1Char('\n'))));
}

// ---------------------------------------------------------------- drags over the rail

namespace {

// The rail widget's own drag handlers, for drags over the rail outside its
// column (the column handles its own and signals the window, which hands
// them to the pane).
class RailFileDropFilter : public QObject {
 public:
  explicit RailFileDropFilter(DocumentPane& pane) : QObject(&pane), pane_(pane) {}

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
          drag->acceptProposedAction();
          pane_.is_dragging = true;
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::DragLeave:
        release();
        return false;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList paths;
        QStringList refused;
        for (const QUrl& url : drop->mimeData()->urls()) {
          if (!url.isLocalFile()) continue;
          const QString path = url.toLocalFile();
          if (is_base_document(path) || is_insertable_image(path))
            paths.append(path);
          else
            refused.append(path);
        }
        if (paths.isEmpty()) {
          drop->ignore();
        } else {
          drop->acceptProposedAction();
          platform::guarded("DROP", [&] { pane_.handle_files_dropped(paths, int(pane_.page_items.size())); });
        }
        platform::guarded("DROP", [&] { pane_.report_unusable_files(refused); });
        release();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  void release() {
    QTimer::singleShot(DRAG_RELEASE_MS, &pane_, [pane = &pane_] { pane->is_dragging = false; });
  }
  DocumentPane& pane_;
};

}  // namespace

void DocumentPane::install_file_drop_handlers(QWidget* rail) {
  if (!rail) return;
  rail->installEventFilter(new RailFileDropFilter(*this));
}
