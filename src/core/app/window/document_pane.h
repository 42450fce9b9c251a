#pragma once
// The open document of a window and everything that works on it: the PDF
// controller, the page column (scene, view, page view controller), loading,
// printing, annotations and texts, signatures, page numbering, compression
// and the page history. The pane answers its controllers' host interfaces
// itself; what lies outside the document (status bar, menus, case side,
// other windows) it asks of the window through DocumentPaneHost.
#include <QFileSystemWatcher>
#include <QGraphicsObject>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "controllers/annotation_controller.h"
#include "controllers/document/document_load_controller.h"
#include "controllers/document/document_session_host.h"
#include "controllers/numbering/page_number_controller.h"
#include "controllers/pdf/overlay_page_map.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/print_controller.h"
#include "controllers/save_handler.h"
#include "controllers/signature/signature_window.h"
#include "core/settings/theme_manager.h"
#include "models/appendix/appendix_items.h"
#include "platform/prompter.h"
#include "smart_workspace/presentation/shown_document.h"

class AppSettings;
struct CompressionResult;
class AppendixController;
class DocumentEvents;
class PDFCompressionController;
class PdfFindDialog;
class QGraphicsRectItem;
class PageUndoStack;
class QAction;
class QMenu;
class SignatureController;
class SignatureSessionController;
class TagOverlayController;
class TextController;
class ThumbnailRail;
class VeskGraphicsView;
class VeskSignatureItem;
class VeskTextItem;
class WhiteBoxItem;

// What the pane asks of the window that shows it. What happens to the document
// it announces on the window's DocumentEvents instead.
class DocumentPaneHost {
 public:
  virtual ~DocumentPaneHost() = default;
  virtual QWidget* pane_window() = 0;
  // Without a duration the text is a confirmation; with one it is shown as given.
  virtual void pane_show_status(const QString& text, int ms) = 0;
  virtual void pane_pin_text_tools_bar() = 0;
  virtual void pane_update_text_tools_bar() = 0;
  virtual QString pane_default_work_folder() const = 0;
  virtual void pane_update_splitter_sizes() = 0;
  // Hides the home page and shows the page view.
  virtual void pane_show_page_view() = 0;
  // The active case and its files (PDFs and images) for the appendix dialog's
  // case picker; empty while the window shows no case.
  virtual QString pane_case_id() const = 0;
  virtual CaseFileProvider pane_case_files() const = 0;
  virtual bool pane_dismiss_identity_on_view_click() const = 0;
  virtual void pane_close_client_identity_for_page_edit() = 0;
  virtual void pane_open_document_via_opener(const QString& path) = 0;
  virtual bool pane_has_window_manager() const = 0;
  virtual QObject* pane_open_document_in_new_window(const QString& path) = 0;
  // The unsaved-changes question before another document replaces this one.
  virtual bool pane_prepare_open_document() = 0;
  // Save, Discard or Cancel for the unsaved changes of the shown document.
  virtual platform::UnsavedChoice pane_ask_save_changes() = 0;
  // The pages rail shown at its width beside a new document.
  virtual void pane_lay_out_pages_rail() = 0;
};

class DocumentPane : public QObject,
                     public PageColumnState,
                     public AnnotationWindow,
                     public PageViewHost,
                     public PDFControllerHost,
                     public DocumentLoadHost,
                     public PrintHost,
                     public SaveHost,
                     public SignatureWindow,
                     public PageNumberHost,
                     public DocumentSessionHost {
  Q_OBJECT

 public:
  // Builds the controllers; the scene and view come with create_page_view.
  // theme: the window's look (null: the fallback colours).
  DocumentPane(DocumentPaneHost& host, DocumentEvents& events, AppSettings& settings,
               const ThemeManager* theme, QObject* parent = nullptr);
  ~DocumentPane() override;

  // What the window builds around the pane, given as it is built (null until then).
  // The pages rail (a ThumbnailRail when it draws thumbnails).
  void set_pages_rail(QWidget* rail);
  void set_signature_menu(QMenu* menu, QAction* color, QAction* color_reset);
  // The text tools bar's menu of recent texts.
  void set_text_quick_menu(QMenu* menu);

  // The page view and its scene (scene_parent owns the scene).
  VeskGraphicsView* create_page_view(QObject* scene_parent);
  // Wires the scene to the document controllers and the annotations.
  void attach_scene();

  // ---- what the pane holds ----
  PDFController* pdf_controller() override { return pdf_controller_; }
  PDFController* pdf_controller() const { return pdf_controller_; }
  PDFCompressionController* compression_controller() const { return compression_controller_; }
  void set_compression_controller(PDFCompressionController* controller) {
    compression_controller_ = controller;
  }
  PrintController* print_controller() const { return print_controller_; }
  DocumentLoadController* document_load_controller() const { return document_load_controller_; }
  PageViewController* page_view_controller() const { return page_view_controller_; }
  TextController* text_controller() const { return text_controller_; }
  AnnotationController* annotation_controller() const { return annotation_controller_; }
  SignatureController* signature_controller() const { return signature_controller_; }
  SignatureSessionController* signature_session_controller() const { return signature_session_controller_; }
  PageNumberController* page_number_controller() const { return page_number_controller_.get(); }
  PageUndoStack* page_undo_stack() const { return page_undo_stack_.get(); }
  QGraphicsScene* scene() const { return scene_; }
  VeskGraphicsView* view() const { return view_; }

  // The file a save writes to without asking (the document's, read from it).
  QString current_file() const override;
  // The live (placed, not committed) signature, as the scene object it is.
  const QPointer<QGraphicsObject>& current_signature_item() const { return current_signature_item_; }
  void set_current_signature_item(QGraphicsObject* item) { current_signature_item_ = item; }
  QPixmap original_signature_pixmap() const { return original_signature_pixmap_; }
  // The case tabs park the live state into a tab and restore it in place.
  QPointer<QGraphicsObject>& current_signature_item_ref() { return current_signature_item_; }
  QPixmap& original_signature_pixmap_ref() { return original_signature_pixmap_; }
  std::unique_ptr<PageUndoStack>& page_undo_stack_ref() { return page_undo_stack_; }

  bool has_loaded_document() const;
  QString document_path() const;
  // The shown document as the case panel and the tag badges read it (document_pane_shown.cpp).
  const ShownDocument& shown_document() const;

  // ---- operations ----
  bool save_pdf(std::optional<QString> file_path, bool as_new);
  void apply_page_numbers();
  // Makes item the live signature (null: none); it is forgotten as soon as it leaves the scene.
  void set_live_signature(VeskSignatureItem* item) override;
  void forget_unreachable_parked_overlays();
  // The rasters of the pages drawn again after their content changed in place.
  void refresh_pages() override;

  // ---- pages (document_pane_pages.cpp) ----
  void delete_page(int page_index);
  void delete_pages(const QList<int>& page_indices);
  void reorder_pages(int from_index, int to_index);
  void reorder_pages_batch(const QList<std::pair<int, int>>& moves);
  void undo_page_change();
  void redo_page_change();
  void rotate_view(int degrees);
  static QList<int> remap_page_indices_after_moves(const QList<int>& indices,
                                                   const QList<std::pair<int, int>>& moves);
  void safe_zoom_in();
  void safe_zoom_out();
  void toggle_fit_mode();
  void fit_current_page_to_page();

  // ---- appendix bundles (document_pane_appendix.cpp) ----
  // draft_items: the items to open the dialog with instead of the pending ones.
  void create_appendices(std::optional<QList<AppendixItem>> draft_items = std::nullopt);
  // The appendices composed for the open document; emptied when another opens.
  QList<AppendixItem>& appendix_items() { return appendix_items_; }
  AppendixSettings& appendix_settings() { return appendix_settings_; }
  // The document the appendix drafts were made for.
  QString& appendix_bound_document() { return appendix_bound_document_; }

  // ---- new documents from files, inserted images and drops (document_pane_sources.cpp) ----
  static inline const QStringList IMAGE_INSERT_EXTENSIONS = {".bmp",  ".gif",  ".jpg",  ".png",  ".tif",
                                                             ".heic", ".heif", ".jpeg", ".tiff", ".webp"};
  static inline const QStringList DOCUMENT_BASE_EXTENSIONS = {".doc", ".pdf", ".docx"};
  // File > Images to PDF: the given paths, or those picked in a file dialog.
  void insert_images_into_document(std::optional<QStringList> paths = std::nullopt);
  void attach_files_to_current_document(const QStringList& paths);
  void handle_files_dropped(const QStringList& paths, int insert_index);
  // Names files a drop or a choice could not use (nothing of them was added).
  void report_unusable_files(const QStringList& paths);
  // The rail widget's drag-enter and drop handlers.
  void install_file_drop_handlers(QWidget* rail);
  // changes_lost: the user was told the unsaved changes cannot be kept (the
  // file the document read in place changed); they are not asked about again.
  bool open_document_in_place(const QString& path, bool changes_lost = false);

  // ---- the file changed by another program (document_pane_file_watch.cpp) ----
  // Looks whether another program rewrote, replaced or truncated the open
  // document's file since it was read or saved here; when it did, tells the
  // user once (the document keeps what it read) and offers Reload or Save As;
  // only Reload when the document read the file in place and its bytes
  // changed (it can no longer be read, so its changes cannot be kept).
  // Runs when the file's watch fires (after file_check_delay_ms) and when the
  // window becomes active. Bytes to compare (new times at the same size) are
  // read off the window's thread: the answer comes later, through the event
  // loop, and file_look_pending() holds until it came.
  void check_file_on_disk();
  bool file_look_pending() const { return file_looks_ > 0; }
  int file_check_delay_ms = 300;
  // Image pages: the image scaled to fit the receiving document's reference
  // page size (pixels taken as points), centred. Throws for an image that
  // cannot be decoded, naming the file.
  void append_image_page_to_doc(pdf::Document& doc, const QString& image_path);
  // Where the last new document's sources were; empty when none was built.
  QString suggested_save_folder() const { return suggested_save_folder_; }
  // The file name offered for a document built from images until it is saved.
  QString unsaved_image_bundle_name() const { return unsaved_image_bundle_name_; }

  // ---- texts and white covers (document_pane_texts.cpp) ----
  WhiteBoxItem* add_white_box();
  VeskTextItem* add_custom_text();
  VeskTextItem* add_predefined_text(const QString& text);
  // The text tools bar's quick menu filled again from the recent texts.
  void rebuild_text_quick_menu();
  // The cover to write on: the given one, else the selected or remembered one.
  WhiteBoxItem* resolve_white_cover(WhiteBoxItem* cover = nullptr);
  void attach_text_to_cover_or_stack(VeskTextItem* text, WhiteBoxItem* cover);
  VeskTextItem* selected_text_item() const;
  void toggle_selected_text_bold();
  void toggle_selected_text_underline();
  void increase_selected_text_size();
  void decrease_selected_text_size();
  void change_selected_text_font(const QString& name);
  void delete_selected_text_item();
  void show_text_library();

  // ---- compression, printing, signatures (document_pane_tools.cpp) ----
  void show_compress_pdf_dialog();
  void compression_finished(const CompressionResult& result);
  void compression_failed();
  void print_current_document();
  void add_signature_from_image();
  void remove_current_signature();
  void refresh_signatures_menu();
  void color_selected_signature();
  void reset_selected_signature_color();
  // Enter on the window: true when it committed the placed signature.
  bool commit_live_signature_on_enter();

  // ---- find (document_pane_find.cpp) ----
  void show_pdf_find_dialog();
  void clear_find_highlights() override;
  // Runs the find dialog's search id off the window's thread.
  void start_find(quint64 id, const QString& query);
  // Stops its search and closes the find dialog for good: its word and matches go with it.
  void discard_find_dialog();
  // A bundle that takes longer than this shows its progress dialog.
  int appendix_progress_delay_ms = 400;
  // The find dialog once opened, and the hits it highlights (for tests).
  PdfFindDialog* find_dialog() const;
  const QList<QGraphicsRectItem*>& find_highlight_items() const { return find_highlight_items_; }

  // ---- AnnotationWindow ----
  QList<QRectF> annotation_page_rects() const override;
  void mark_document_changed() override;
  void show_success_message(const QString& translated) override;
  QString translate(const QString& key) const override { return t(key); }
  QGraphicsScene* annotation_scene() const override { return scene_; }
  QGraphicsView* annotation_view() const override;
  void make_viewport_page_current() override;
  int current_page_index() const override { return current_page_number; }
  void show_status_message(const QString& text, int ms = 0) override;
  void show_warning(const QString& title, const QString& text) override;
  void pin_text_tools_bar() override;
  void update_text_format_visibility() override;

  // ---- PageViewHost ----
  QString t(const QString& key) const override;
  ThumbnailRail* thumbnail_rail() override;
  void set_page_status(const QString& text) override;
  void set_zoom_status(const QString& text) override;
  void commit_current_signature() override;
  void remove_find_highlights() override;
  // The case's tag badges are forgotten before the scene is cleared; a layout, and
  // the page in view, go out on the window's DocumentEvents.
  void discard_tag_markers() override;
  void sync_tag_overlays_from_snapshot() override;
  void set_tag_overlay(TagOverlayController* overlay);
  TagOverlayController* tag_overlay() const;
  void set_workspace_current_page(int page_number) override;
  void update_context_bar() override;
  QColor theme_color(const QString& key, const QColor& fallback) const override;
  bool dismiss_identity_on_view_click() const override;
  void close_client_identity_for_page_edit() override;

  // ---- PDFControllerHost ----
  void reset_for_new_document() override;
  void display_all_pages() override;

  // ---- DocumentLoadHost ----
  QWidget* window_widget() override;
  PageViewController* page_view() override { return page_view_controller_; }
  QGraphicsScene* page_scene() override { return scene_; }
  void open_document_via_opener(const QString& path) override;
  bool force_pdf_in_place() const override;
  bool has_window_manager() const override;
  QObject* open_document_in_new_window(const QString& path) override;
  bool prepare_open_document() override;
  void show_page_view() override;
  void add_to_recent_files(const QString& path) override;
  void update_open_document_display() override;
  void update_splitter_sizes() override;
  void session_bridge_document_opened(const QString& path) override;
  void case_tabs_register_open_document(const QString& path) override;

  // ---- PrintHost ----
  QWidget* print_parent() override;

  // ---- SaveHost and SignatureWindow ----
  QWidget* dialog_parent() override;
  QString default_work_folder() const override;
  bool confirm_replacing_target(const QString& target) override;
  SavedDocument save_document_to(const QString& target) override;
  void update_open_document_display(const QString& path) override;
  void clear_document_changes() override;
  void on_document_saved(const QString& path) override;
  AnnotationWindow& annotations() override { return *this; }
  SignatureController* library() override { return signature_controller_; }
  VeskSignatureItem* live_signature() const override;
  void set_original_signature_pixmap(const QPixmap& pixmap) override { original_signature_pixmap_ = pixmap; }
  void remember_image_path(const QString& path) override;
  QMenu* signatures_menu() override;
  QAction* signature_color_action() override;
  QAction* signature_color_reset_action() override;
  void repaint_pages() override;

  // ---- DocumentSessionHost: the live document that the case tabs park and restore ----
  AppSettings& document_settings() override { return settings_; }
  DocumentEvents& document_events() override { return events_; }
  PDFController* live_pdf_controller() const override { return pdf_controller_; }
  // The case tabs swap the documents they park and restore.
  void set_live_pdf_controller(PDFController* controller) override;
  PageColumnState& page_column() override { return *this; }
  QPointer<QGraphicsObject>& live_signature_item() override { return current_signature_item_; }
  QPixmap& live_signature_pixmap() override { return original_signature_pixmap_; }
  std::unique_ptr<PageUndoStack>& live_page_history() override { return page_undo_stack_; }
  QList<AppendixItem>& live_appendix_items() override { return appendix_items_; }
  AppendixSettings& live_appendix_settings() override { return appendix_settings_; }
  QString& live_appendix_bound_document() override { return appendix_bound_document_; }
  QGraphicsScene* document_scene() const override { return scene_; }
  PageViewController* page_view() const override { return page_view_controller_; }
  SignatureSessionController* signature_sessions() const override { return signature_session_controller_; }
  void cancel_progressive_load() override;
  void start_progressive_load() override;
  void remove_tag_badges() override;
  void redraw_tag_badges() override { sync_tag_overlays_from_snapshot(); }
  void clear_page_thumbnails() override;
  void refresh_thumbnails() override;
  void show_document_view() override { show_page_view(); }
  void fit_and_show_page_top(int page_index) override;
  bool save_live_document() override;
  void remember_recent_file(const QString& path) override { add_to_recent_files(path); }

  // ---- PageNumberHost ----
  PDFController* current_pdf_controller() const override { return pdf_controller_; }
  QWidget* dialog_parent() const override;
  int stored_font_size() const override;
  void store_font_size(int size) override;
  void show_success(const QString& translated) override { show_success_message(translated); }

 private:
  // ---- pages ----
  // True when the document was recorded; change says what the operation does
  // to the pages, so the annotations follow an undo and a redo.
  bool record_page_undo_snapshot(std::optional<PageHistoryChange> change = std::nullopt);
  // overlays: where the current pages go in the snapshot; park/revive: tokens
  // of annotations kept off the pages (see PageViewController).
  void apply_pdf_snapshot(const QByteArray& snapshot, std::optional<OverlayPageMap> overlays = std::nullopt,
                          int park = 0, int revive = 0);
  // Keeps a deletion, insertion or move of pages (where the pages went) with
  // the document's history; the case's page tags take it when the file is saved.
  void notify_pages_changed(const OverlayPageMap& forward);
  // Lays the column out again after the pages changed, drawing only the pages
  // the progressive render reaches (those near the view first).
  // unchanged_pages: where the pages that were there before went (their
  // previews go with them); without it every page starts bare.
  void reload_pages_after_change(const OverlayPageMap* unchanged_pages = nullptr);

  // ---- appendix bundles ----
  void reset_appendix_state();
  void create_appendices_now(std::optional<QList<AppendixItem>> draft_items);
  // A copy of the live document with the placed items burned in; burned
  // receives those items (they leave the page view once the build succeeded).
  pdf::Document prepare_document_for_appendix_creation(QList<QPointer<QGraphicsObject>>* burned = nullptr);
  // Builds the composed bundle on prepared off the window's thread, with a
  // progress dialog and Cancel (AppendixBuildCancelled).
  int build_appendices_in_background(AppendixController& builder, pdf::Document prepared);

  // ---- new documents from files ----
  void insert_image_page_at_index(pdf::Document& doc, const QString& image_path, int index);
  // (base document paths, image paths) among the existing files, order kept.
  std::pair<QStringList, QStringList> classify_organize_paths(const QStringList& paths) const;
  QString resolve_base_document_path(const QString& path);
  void set_suggested_save_folder(const QStringList& paths);
  // True when the new document replaced the shown one.
  bool create_new_pdf_from_sources(const QStringList& base_paths, const QStringList& image_paths,
                                   std::unique_ptr<pdf::Document> base_document = nullptr,
                                   const QString& name_stem = {});
  void show_document_in_editor(const QString& source_path = {}, const QString& success_message = {});
  // The open document as the base of a new one: its file when it is on disk, else a
  // copy of it in memory. False, after saying why, when the copy failed.
  bool take_open_document_as_base(QStringList& bases, std::unique_ptr<pdf::Document>& in_memory);

  // Hears the live controller let its document go (document_closed).
  void follow_live_controller();

  // ---- find, signatures ----
  void apply_pdf_find_match();
  VeskSignatureItem* selected_signature_item() const;

  DocumentPaneHost& host_;
  DocumentEvents& events_;
  // Set while a document opens in place whatever the window shows.
  bool force_pdf_in_place_ = false;
  AppSettings& settings_;
  const ThemeManager* theme_ = nullptr;
  QPointer<QWidget> pages_rail_;
  QPointer<QMenu> signatures_menu_;
  QPointer<QAction> signature_color_action_;
  QPointer<QAction> signature_color_reset_action_;
  QPointer<QMenu> text_quick_menu_;
  PDFController* pdf_controller_ = nullptr;
  PDFCompressionController* compression_controller_ = nullptr;
  PrintController* print_controller_ = nullptr;
  DocumentLoadController* document_load_controller_ = nullptr;
  PageViewController* page_view_controller_ = nullptr;
  TextController* text_controller_ = nullptr;
  AnnotationController* annotation_controller_ = nullptr;
  SignatureController* signature_controller_ = nullptr;
  SignatureSessionController* signature_session_controller_ = nullptr;
  std::unique_ptr<PageNumberController> page_number_controller_;
  std::unique_ptr<PageUndoStack> page_undo_stack_;
  QGraphicsScene* scene_ = nullptr;
  VeskGraphicsView* view_ = nullptr;
  QPointer<QGraphicsObject> current_signature_item_;
  QPixmap original_signature_pixmap_;
  QPointer<PdfFindDialog> pdf_find_dialog_;
  // Searches for the find dialog off the window's thread (made at the first search).
  std::unique_ptr<pdf_text::PdfFindWorker> find_worker_;
  QList<QGraphicsRectItem*> find_highlight_items_;
  QList<AppendixItem> appendix_items_;
  AppendixSettings appendix_settings_;
  QString appendix_bound_document_;
  QString suggested_save_folder_;
  QString unsaved_image_bundle_name_;
  mutable std::unique_ptr<ShownDocument> shown_document_;  // made at the first read
  QPointer<TagOverlayController> tag_overlay_;
  // Watches the open document's file (watch_current_file).
  void watch_current_file();
  void tell_file_changed();
  // Tells the change once the questions open now are answered (and it still holds).
  void tell_once_answered(quint64 serial);
  // The document reads its file in place and that file holds other bytes now:
  // nothing more of it can be read or saved.
  bool document_file_lost() const;
  // Tells that a save cannot be made (document_file_lost); false when it can.
  bool refuse_save_of_lost_document();
  // A compression that writes over the open document's own file: its write is
  // this program's, not another's (document_pane_tools.cpp).
  void after_compression_over_open_file(const CompressionResult* result);
  struct CompressionOverOpenFile {
    QString path;
    quint64 serial = 0;
  };
  std::optional<CompressionOverOpenFile> compressing_over_open_file_;
  // Before a compression whose output is the open document's own file: when
  // the document has unsaved changes, asks to save them first (true) or to
  // stop (false, also when the save failed).
  bool save_before_compressing_over(const QString& input, const QString& output);
  QFileSystemWatcher* file_watch_ = nullptr;
  QTimer* file_check_timer_ = nullptr;
  // The document and stamp the user was told about.
  quint64 told_serial_ = 0;
  pdf::FileStat told_stat_;
  // The file the watch was put on: a watch follows the file, not its name.
  pdf::FileStat watched_file_;
  bool telling_ = false;
  int file_looks_ = 0;  // looks at the file whose answer has not come yet
  // The save's question about the file on disk, asked again before its rename.
  std::optional<SaveOverCheck> save_check_;
};
