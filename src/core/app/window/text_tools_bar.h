#pragma once
// The bar of text tools under the main toolbar: add a text or a white cover, the
// text library and the quick-text menu, and the format of the selected text. It
// knows nothing of the page: each button asks through a signal, and the window
// tells it when a document or a selected text makes it show.
#include <QFrame>
#include <functional>

#include "controllers/annotation_controller.h"
#include "core/ui/look_protocol.h"

class QComboBox;
class QHBoxLayout;
class QMenu;
class QToolButton;

class TextToolsBar : public QFrame, public Themeable, public Retranslatable {
  Q_OBJECT

 public:
  using Translate = std::function<QString(const QString&)>;
  // The buttons in layout order.
  enum class Control { Add, WhiteBox, Library, Recent, Delete, Bold, Underline, SizeUp, SizeDown, Close };

  explicit TextToolsBar(Translate translate, QWidget* parent = nullptr);

  // The quick-text menu behind the recent button; the window fills it.
  QMenu* quick_menu() const { return quick_menu_; }
  QToolButton* control(Control which) const;
  QComboBox* font_combo() const { return font_combo_; }

  // Pinned by the Text button (or a placed text): it stays while a document is open.
  bool is_pinned() const { return pinned_; }
  void pin();
  // The close button: unpinned and hidden.
  void close_bar();
  // Shown while a document is open and the bar is pinned or a text is selected.
  void update_visibility(bool has_document, bool has_selected_text);
  // The Text button: hides a pinned bar that no selected text holds, else pins
  // and shows it; without a document it stays as it is.
  AnnotationController::ToggleResult toggle(bool has_document, bool has_selected_text);

  void retranslate_ui() override;
  void apply_theme(const ThemeColors& colors) override;

 signals:
  void add_text_requested();
  void white_box_requested();
  void library_requested();
  void delete_requested();
  void bold_requested();
  void underline_requested();
  void size_up_requested();
  void size_down_requested();
  void font_requested(const QString& family);

 private:
  QToolButton* add_button(void (TextToolsBar::*signal)());

  Translate translate_;
  bool pinned_ = false;
  QHBoxLayout* layout_ = nullptr;
  QMenu* quick_menu_ = nullptr;
  QComboBox* font_combo_ = nullptr;
  QToolButton* add_ = nullptr;
  QToolButton* white_box_ = nullptr;
  QToolButton* library_ = nullptr;
  QToolButton* recent_ = nullptr;
  QToolButton* delete_ = nullptr;
  QToolButton* bold_ = nullptr;
  QToolButton* underline_ = nullptr;
  QToolButton* size_up_ = nullptr;
  QToolButton* size_down_ = nullptr;
  QToolButton* close_ = nullptr;
};
