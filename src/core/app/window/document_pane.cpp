#include "core/app/window/document_pane.h"

#include <QAction>
#include <QDebug>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>
#include <cstdio>

#include "controllers/pdf/annotation_overlay_keeper.h"
#include "controllers/pdf/overlay_burn_in.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/signature/session_controller.h"
#include "controllers/signature/signature_controller.h"
#include "controllers/text_controller.h"
#include "controllers/window/document_events.h"
#include "core/settings/app_settings.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "smart_workspace/integration/tag_overlay_controller.h"
#include "translations/translation_manager.h"
#include "views/thumbnail_rail.h"
#include "views/vesk_graphics_view.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"

DocumentPane::DocumentPane(DocumentPaneHost& host, DocumentEvents& events, AppSettings& settings,
                           const ThemeManager* theme, QObject* parent)
    : QObject(parent), host_(host), events_(events), settings_(settings), theme_(theme) {
  // The controllers live as long as the window (the case tabs keep parked
  // document controllers under the same parent).
  QObject* owner = parent ? parent : this;
  pdf_controller_ = new PDFController(&settings_, owner);
  pdf_controller_->set_host(this);
  follow_live_controller();
  print_controller_ = new PrintController(this, owner);
  document_load_controller_ = new DocumentLoadController(this, owner);
  page_undo_stack_ = std::make_unique<PageUndoStack>();
  text_controller_ = new TextController(&settings_, owner);
  annotation_controller_ = new AnnotationController(this, text_controller_, owner);
  signature_controller_ = new SignatureController(&settings_, owner);
  signature_session_controller_ = new SignatureSessionController(*this, owner);
}

DocumentPane::~DocumentPane() = default;

VeskGraphicsView* DocumentPane::create_page_view(QObject* scene_parent) {
  view_ = new VeskGraphicsView;
  // The scene's items find the pane through their view (see AnnotationHost::for_scene).
  view_->setProperty("annotation_host", QVariant::fromValue<QObject*>(this));
  scene_ = view_->scene();
  if (!scene_) {
    scene_ = new QGraphicsScene(scene_parent);
    view_->setScene(scene_);
  }
  return view_;
}

void DocumentPane::attach_scene() {
  if (pdf_controller_) pdf_controller_->set_scene(scene_);
  if (!page_view_controller_ && scene_ && view_)
    page_view_controller_ = new PageViewController(this, *this, scene_, view_, parent() ? parent() : this);
  if (page_view_controller_) {
    page_view_controller_->add_overlay_keeper(std::make_unique<AnnotationOverlayKeeper>(
        [this](VeskSignatureItem* signature) { set_live_signature(signature); }));
  }
  if (!view_) return;
  view_->delete_selected_text_items = [this] {
    return AnnotationController::delete_selected_text_items(scene_, this);
  };
  view_->remove_live_signature = [this] {
    // A cover or a text being edited takes the key itself.
    const QGraphicsItem* focus = scene_ ? scene_->focusItem() : nullptr;
    if (focus && focus->type() != VeskSignatureItem::Type) return false;
    const QGraphicsObject* live = current_signature_item_.data();
    if (!live || !live->scene()) return false;
    if (signature_session_controller_) signature_session_controller_->remove_current_signature();
    return current_signature_item_.isNull() || !current_signature_item_->scene();
  };
  // A selected text takes every wheel turn: it sizes itself (Shift: its width).
  view_->selected_item_wheel_handler = [this](QGraphicsItem* item, QWheelEvent* event) {
    if (!item || item->type() != VeskTextItem::Type || !scene_) return false;
    const QPoint angle = event->angleDelta();
    const bool vertical = angle.y() != 0 || angle.x() == 0;
    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setWidget(view_->viewport());
    wheel.setScenePos(view_->mapToScene(event->position().toPoint()));
    wheel.setScreenPos(event->globalPosition().toPoint());
    wheel.setButtons(event->buttons());
    wheel.setModifiers(event->modifiers());
    wheel.setDelta(vertical ? angle.y() : angle.x());
    wheel.setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    wheel.setPixelDelta(event->pixelDelta());
    wheel.setAccepted(false);
    scene_->sendEvent(item, &wheel);
    return wheel.isAccepted();
  };
}

void DocumentPane::set_live_pdf_controller(PDFController* controller) {
  if (controller == pdf_controller_) return;
  const bool held = has_loaded_document();
  if (pdf_controller_) disconnect(pdf_controller_, &PDFController::closed, &events_, nullptr);
  pdf_controller_ = controller;
  follow_live_controller();
  // Parked with its tab: the window shows no document until another comes.
  if (held && !has_loaded_document()) emit events_.document_closed();
}

void DocumentPane::follow_live_controller() {
  if (!pdf_controller_) return;
  connect(pdf_controller_, &PDFController::closed, &events_, &DocumentEvents::document_closed,
          Qt::UniqueConnection);
}

bool DocumentPane::has_loaded_document() const { return pdf_controller_ && pdf_controller_->has_document(); }

QString DocumentPane::document_path() const {
  return pdf_controller_ ? pdf_controller_->current_file_path() : QString();
}

// ---------------------------------------------------------------- operations

bool DocumentPane::save_pdf(std::optional<QString> file_path, bool as_new) {
  // Told before a name is asked for: nothing could be written under it.
  if (refuse_save_of_lost_document()) return false;
  return run_save_pdf(*this, std::move(file_path), as_new);
}

void DocumentPane::apply_page_numbers() {
  platform::guarded("NUMBERING", [this] {
    if (!page_number_controller_) page_number_controller_ = std::make_unique<PageNumberController>(this);
    page_number_controller_->apply_to_all();
  });
}

void DocumentPane::set_live_signature(VeskSignatureItem* item) {
  if (auto* old = qobject_cast<VeskSignatureItem*>(current_signature_item_.data()))
    disconnect(old, &VeskSignatureItem::left_scene, this, nullptr);
  current_signature_item_ = item;
  if (!item) return;
  // Burned in, removed by its own key or dropped with the scene: it is no
  // longer this window's live signature, whatever took it out.
  disconnect(item, &VeskSignatureItem::left_scene, this, nullptr);
  connect(item, &VeskSignatureItem::left_scene, this, [this, item] {
    if (current_signature_item_ == item) current_signature_item_.clear();
  });
}

void DocumentPane::forget_unreachable_parked_overlays() {
  if (page_view_controller_)
    page_view_controller_->retain_parked_overlays(page_undo_stack_ ? page_undo_stack_->parked_tokens()
                                                                   : std::set<int>{});
}

void DocumentPane::refresh_pages() {
  PDFController* ctl = pdf_controller_;
  if (!ctl) return;
  if (page_view_controller_ && !page_items.isEmpty()) {
    // The same pages with new content: every old raster goes, and the items
    // take the new ones in place (the pages in view at once), so the zoom,
    // the page in view and what is placed on the pages stay.
    ctl->load_page_pixmaps(0);
    page_view_controller_->refresh_page_rasters();
    return;
  }
  ctl->reload_all_pages();
  if (page_view_controller_) page_view_controller_->update_thumbnails(std::nullopt);
}

// ---------------------------------------------------------------- AnnotationWindow

QList<QRectF> DocumentPane::annotation_page_rects() const {
  QList<QRectF> rects;
  rects.reserve(page_items.size());
  for (const PageItem& page : page_items) rects.append(page.rect);
  return rects;
}

void DocumentPane::mark_document_changed() {
  if (pdf_controller_ && pdf_controller_->has_document()) pdf_controller_->set_changed(true);
}

void DocumentPane::show_success_message(const QString& translated) { host_.pane_show_status(translated, 0); }

QGraphicsView* DocumentPane::annotation_view() const { return view_; }

void DocumentPane::make_viewport_page_current() {
  if (page_view_controller_) page_view_controller_->sync_current_page_from_viewport(std::nullopt);
}

void DocumentPane::show_status_message(const QString& text, int ms) { host_.pane_show_status(text, ms); }

void DocumentPane::show_warning(const QString& title, const QString& text) {
  platform::prompter().warning(host_.pane_window(), title, text);
}

void DocumentPane::pin_text_tools_bar() { host_.pane_pin_text_tools_bar(); }

void DocumentPane::update_text_format_visibility() { host_.pane_update_text_tools_bar(); }

// ---------------------------------------------------------------- PageViewHost

QString DocumentPane::t(const QString& key) const { return translation_manager.translate(key); }

ThumbnailRail* DocumentPane::thumbnail_rail() { return dynamic_cast<ThumbnailRail*>(pages_rail_.data()); }

void DocumentPane::set_pages_rail(QWidget* rail) { pages_rail_ = rail; }

void DocumentPane::set_text_quick_menu(QMenu* menu) { text_quick_menu_ = menu; }

void DocumentPane::set_page_status(const QString& text) { emit events_.page_status_changed(text); }

void DocumentPane::set_zoom_status(const QString& text) { emit events_.zoom_status_changed(text); }

void DocumentPane::set_workspace_current_page(int page_number) {
  emit events_.shown_page_changed(page_number);
}

// Committing ends only the live state of the placed signature.
void DocumentPane::commit_current_signature() {
  if (signature_session_controller_)
    signature_session_controller_->commit_current_signature();
  else
    current_signature_item_.clear();
}

void DocumentPane::remove_find_highlights() { clear_find_highlights(); }

void DocumentPane::update_context_bar() { emit events_.document_view_changed(); }

QColor DocumentPane::theme_color(const QString& key, const QColor& fallback) const {
  if (!theme_) return fallback;
  const auto& colors = theme_->colors();
  const auto it = colors.find(key);
  return it == colors.end() || it->isEmpty() ? fallback : QColor(*it);
}

bool DocumentPane::dismiss_identity_on_view_click() const {
  return host_.pane_dismiss_identity_on_view_click();
}

void DocumentPane::close_client_identity_for_page_edit() { host_.pane_close_client_identity_for_page_edit(); }

// ---------------------------------------------------------------- PDFControllerHost

void DocumentPane::reset_for_new_document() {
  current_signature_item_.clear();
  original_signature_pixmap_ = QPixmap();
  current_page_number = 0;
  // The history belongs to the document it was taken from.
  if (page_undo_stack_) page_undo_stack_->clear();
  forget_unreachable_parked_overlays();
  reset_appendix_state();
  watch_current_file();
}

void DocumentPane::display_all_pages() {
  if (page_view_controller_) page_view_controller_->display_all_pages();
}

// ---------------------------------------------------------------- DocumentLoadHost

QWidget* DocumentPane::window_widget() { return host_.pane_window(); }

void DocumentPane::open_document_via_opener(const QString& path) {
  host_.pane_open_document_via_opener(path);
}

bool DocumentPane::force_pdf_in_place() const { return force_pdf_in_place_; }

bool DocumentPane::has_window_manager() const { return host_.pane_has_window_manager(); }

QObject* DocumentPane::open_document_in_new_window(const QString& path) {
  return host_.pane_open_document_in_new_window(path);
}

// Only the question: the load replaces the document once the new one has
// opened, so a file that fails to open leaves the shown document.
bool DocumentPane::prepare_open_document() { return host_.pane_prepare_open_document(); }

void DocumentPane::show_page_view() { host_.pane_show_page_view(); }

void DocumentPane::add_to_recent_files(const QString& path) { emit events_.file_used(path); }

// ---------------------------------------------------------------- DocumentSessionHost

void DocumentPane::cancel_progressive_load() {
  if (page_view_controller_) page_view_controller_->cancel_progressive_pdf_load();
}

void DocumentPane::start_progressive_load() {
  if (page_view_controller_) page_view_controller_->start_progressive_pdf_load();
}

void DocumentPane::remove_tag_badges() {
  if (TagOverlayController* overlay = tag_overlay()) overlay->clear();
}

void DocumentPane::clear_page_thumbnails() {
  if (ThumbnailRail* rail = thumbnail_rail()) rail->clear_thumbnails();
}

void DocumentPane::refresh_thumbnails() {
  if (page_view_controller_) page_view_controller_->update_thumbnails();
}

void DocumentPane::fit_and_show_page_top(int page_index) {
  if (page_view_controller_) page_view_controller_->fit_and_show_page_top(page_index);
}

bool DocumentPane::save_live_document() { return save_pdf(std::nullopt, false); }

QString DocumentPane::current_file() const { return pdf_controller_ ? pdf_controller_->save_path() : QString(); }

void DocumentPane::update_open_document_display() { emit events_.document_name_shown(current_file(), false); }

void DocumentPane::update_splitter_sizes() { host_.pane_update_splitter_sizes(); }

void DocumentPane::session_bridge_document_opened(const QString& path) { emit events_.document_opened(path); }

void DocumentPane::case_tabs_register_open_document(const QString& path) {
  emit events_.document_settled(path);
}

QWidget* DocumentPane::print_parent() { return host_.pane_window(); }

// ---------------------------------------------------------------- SaveHost and SignatureWindow

QWidget* DocumentPane::dialog_parent() { return host_.pane_window(); }

QWidget* DocumentPane::dialog_parent() const { return host_.pane_window(); }

QString DocumentPane::default_work_folder() const { return host_.pane_default_work_folder(); }

bool DocumentPane::confirm_replacing_target(const QString& target) {
  // Kept for the check right before the save's rename (save_document_to).
  save_check_.emplace(
      host_.pane_window(), [this](const QString& key) { return t(key); },
      pdf_controller_ ? &pdf_controller_->file_stamp() : nullptr, target);
  if (save_check_->confirm()) return true;
  save_check_.reset();
  return false;
}

SavedDocument DocumentPane::save_document_to(const QString& target) {
  PDFController* ctl = pdf_controller_;
  if (!ctl || !ctl->has_document()) throw ValueError(QStringLiteral("No open document"));
  const QList<QRectF> rects = annotation_page_rects();
  QList<QSize> raster_sizes;
  for (const PageItem& page : page_items) raster_sizes.append(ctl->raster_size(page.index));
  // On failure this throws with the document and the scene as they were (the
  // target too, unless only the reopening of the written file failed).
  int left_out = 0;
  std::optional<SaveOverCheck> check = std::move(save_check_);
  save_check_.reset();
  if (!check)
    check.emplace(
        host_.pane_window(), [this](const QString& key) { return t(key); }, &ctl->file_stamp(), target);
  const QString saved = ctl->save_with_overlays(scene_, rects, target, raster_sizes, &left_out,
                                                [&check] { return check->confirm_again(); });
  ctl->saved_to(saved);
  watch_current_file();
  // The burned items have left the scene; the pages now carry them, so they
  // are drawn again from the saved file: the pages in view at once, the
  // others by the progressive render, as after an open (drawing them all
  // here held the window for seconds on long documents). The file is
  // written whatever the drawing does: a page that fails stays a placeholder.
  std::pair<int, int> shown{current_page_number, current_page_number};
  if (page_view_controller_ && !page_items.isEmpty()) shown = page_view_controller_->visible_page_range();
  if (page_view_controller_) page_view_controller_->cancel_progressive_pdf_load();
  try {
    ctl->load_page_pixmaps(0);
    for (int i = shown.first; i <= shown.second; ++i) ctl->ensure_page_rendered(i);
  } catch (const std::exception& e) {
    platform::log("SAVE", "pages not drawn again: " + QString::fromUtf8(e.what()));
  }
  // The pages are the same: their new rasters go in place, so the zoom
  // and the page in view stay.
  if (page_view_controller_) page_view_controller_->refresh_page_rasters();
  return SavedDocument{saved, left_out};
}

void DocumentPane::update_open_document_display(const QString& path) {
  emit events_.document_name_shown(path, true);
}

void DocumentPane::clear_document_changes() {
  if (pdf_controller_) pdf_controller_->set_changed(false);
}

void DocumentPane::on_document_saved(const QString& path) {
  // The file has the document's pages now, whether or not a case takes them.
  std::optional<OverlayPageMap> pages;
  if (page_undo_stack_) pages = page_undo_stack_->take_file_page_changes();
  emit events_.document_saved(path, pages);
}

VeskSignatureItem* DocumentPane::live_signature() const {
  auto* item = qobject_cast<VeskSignatureItem*>(current_signature_item_.data());
  return item && item->scene() == scene_ ? item : nullptr;
}

void DocumentPane::remember_image_path(const QString& path) {
  settings_.last_image_path = path;
  settings_.touch(QStringLiteral("last_image_path"));
  platform::guarded("SETTINGS", [this] { settings_.save(); });
}

void DocumentPane::set_signature_menu(QMenu* menu, QAction* color, QAction* color_reset) {
  signatures_menu_ = menu;
  signature_color_action_ = color;
  signature_color_reset_action_ = color_reset;
}

QMenu* DocumentPane::signatures_menu() { return signatures_menu_; }

QAction* DocumentPane::signature_color_action() { return signature_color_action_; }

QAction* DocumentPane::signature_color_reset_action() { return signature_color_reset_action_; }

void DocumentPane::repaint_pages() {
  if (scene_) scene_->update();
  if (view_) view_->viewport()->update();
}

// ---------------------------------------------------------------- PageNumberHost

int DocumentPane::stored_font_size() const { return settings_.page_number_font_size; }

void DocumentPane::store_font_size(int size) {
  settings_.page_number_font_size = size;
  settings_.touch(QStringLiteral("page_number_font_size"));
  try {
    settings_.save();
  } catch (const std::exception& e) {
    platform::log("NUMBERING", "settings not saved: " + QString::fromUtf8(e.what()));
  }
}
