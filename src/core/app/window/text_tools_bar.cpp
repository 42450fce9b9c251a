/*
 * Builds a row of text tool buttons and a font list whose clicks and choices go out as signals;
 * the bar itself edits nothing. Whether it shows depends on the open document, the selected text
 * and a pin, and AnnotationController holds that rule for both update_visibility and toggle.
 * pinned_ is the state they share: pin sets it, close_bar clears it, and so does losing the
 * document once the bar is hidden.
 */
#include "core/app/window/text_tools_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "core/app/window/chrome_style.h"
#include "core/ui/display_text.h"

TextToolsBar::TextToolsBar(Translate translate, QWidget* parent)
    : QFrame(parent), translate_(std::move(translate)) {
  setObjectName(QStringLiteral("textFormatBar"));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(8, 4, 8, 4);
  layout_->setSpacing(6);

  // add_button appends to layout_, so the layout has to exist first and the order of these calls
  // is the order on the bar.
  add_ = add_button(&TextToolsBar::add_text_requested);
  white_box_ = add_button(&TextToolsBar::white_box_requested);
  library_ = add_button(&TextToolsBar::library_requested);
  quick_menu_ = new QMenu(this);
  // No signal is passed, because with InstantPopup a press opens the menu straight away.
  recent_ = add_button(nullptr);
  recent_->setMenu(quick_menu_);
  recent_->setPopupMode(QToolButton::InstantPopup);

  auto* separator = new QFrame(this);
  // This name and the bar's own are the selectors in apply_theme's style sheet; renaming one means
  // changing both places.
  separator->setObjectName(QStringLiteral("textFormatBarSep"));
  separator->setFrameShape(QFrame::VLine);
  layout_->addWidget(separator);

  delete_ = add_button(&TextToolsBar::delete_requested);
  bold_ = add_button(&TextToolsBar::bold_requested);
  underline_ = add_button(&TextToolsBar::underline_requested);
  size_up_ = add_button(&TextToolsBar::size_up_requested);
  size_down_ = add_button(&TextToolsBar::size_down_requested);

  font_combo_ = new QComboBox(this);
  font_combo_->addItems({QStringLiteral("Arial"), QStringLiteral("Arial Hebrew"), QStringLiteral("David"),
                         QStringLiteral("Times New Roman")});
  font_combo_->setMinimumWidth(140);
  // Connected after addItems: the first item added becomes the current one and emits
  // currentTextChanged, which would otherwise send a font request during construction.
  connect(font_combo_, &QComboBox::currentTextChanged, this, &TextToolsBar::font_requested);
  layout_->addWidget(font_combo_);

  close_ = add_button(nullptr);
  close_->setFixedSize(28, 28);
  connect(close_, &QToolButton::clicked, this, &TextToolsBar::close_bar);

  // Texts every button and the quick menu without null checks, so it must come after all of them
  // are made.
  retranslate_ui();
  // An explicit hide keeps the bar down when its parent is shown.
  hide();
}

QToolButton* TextToolsBar::add_button(void (TextToolsBar::*signal)()) {
  auto* button = new QToolButton(this);
  button->setCursor(Qt::PointingHandCursor);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Signal to signal: the click is passed on as the bar's own signal, and its checked flag is
  // dropped.
  if (signal) connect(button, &QToolButton::clicked, this, signal);
  layout_->addWidget(button);
  return button;
}

QToolButton* TextToolsBar::control(Control which) const {
  switch (which) {
    case Control::Add:
      return add_;
    case Control::WhiteBox:
      return white_box_;
    case Control::Library:
      return library_;
    case Control::Recent:
      return recent_;
    case Control::Delete:
      return delete_;
    case Control::Bold:
      return bold_;
    case Control::Underline:
      return underline_;
    case Control::SizeUp:
      return size_up_;
    case Control::SizeDown:
      return size_down_;
    case Control::Close:
      return close_;
  }
  // Reached only by a value that matches none of the cases; the font list has no entry here.
  return nullptr;
}

void TextToolsBar::pin() {
  pinned_ = true;
  retranslate_ui();
  show();
}

void TextToolsBar::close_bar() {
  // Cleared so that the next update_visibility does not count the bar as pinned.
  pinned_ = false;
  hide();
}

void TextToolsBar::update_visibility(bool has_document, bool has_selected_text) {
  if (AnnotationController::text_bar_should_show(has_document, has_selected_text, pinned_)) {
    show();
    return;
  }
  hide();
  // While a document is open the pin survives being hidden here. Without one it is dropped, so the
  // next document does not start with a pinned bar.
  if (!has_document) pinned_ = false;
}

AnnotationController::ToggleResult TextToolsBar::toggle(bool has_document, bool has_selected_text) {
  const auto result =
      AnnotationController::toggle_text_bar(has_document, !isHidden(), pinned_, has_selected_text);
  if (result == AnnotationController::ToggleResult::Hide) hide();
  // Showing goes through pin, so a bar opened by the toggle is pinned and freshly texted. Any
  // other result leaves the bar as it is, and the caller gets the result either way.
  if (result == AnnotationController::ToggleResult::Show) pin();
  return result;
}

void TextToolsBar::retranslate_ui() {
  // The text arrives ready to show, since B, U, A+, A- and ✕ are the same in each language, while
  // the tip is a key that is translated here.
  const auto set = [this](QToolButton* b, const QString& text, const char* tip_key) {
    b->setText(text);
    b->setToolTip(ui_text::isolate_shortcuts(translate_(QString::fromUtf8(tip_key))));
  };
  set(add_, translate_(QStringLiteral("Text bar add")), "Add Custom Text");
  set(white_box_, translate_(QStringLiteral("Text bar white box")), "Text bar white box tip");
  set(library_, translate_(QStringLiteral("Text bar library")), "Text library open");
  set(recent_, translate_(QStringLiteral("Text bar recent")), "Text quick recent");
  set(delete_, translate_(QStringLiteral("Text bar delete")), "Delete selected text");
  set(bold_, QStringLiteral("B"), "Text bar bold tip");
  set(underline_, QStringLiteral("U"), "Text bar underline tip");
  // Kept left to right: a right-to-left bar would show "+A" and "-A".
  set(size_up_, ui_text::ltr_island(QStringLiteral("A+")), "Text bar size up tip");
  set(size_down_, ui_text::ltr_island(QStringLiteral("A-")), "Text bar size down tip");
  set(close_, QStringLiteral("✕"), "Hide text tools");
  quick_menu_->setTitle(translate_(QStringLiteral("Text quick recent")));
}

void TextToolsBar::apply_theme(const ThemeColors& colors) {
  const auto c = [&colors](const char* key, const QString& fallback) {
    return chrome::theme_value(colors, QString::fromLatin1(key), fallback);
  };
  const QString surface = c("surface", QStringLiteral("#ffffff"));
  // Fallbacks chain, so the order of reading matters: background falls back to surface, and the
  // hover colour "overlay" further down falls back to background. A theme that gives only a
  // surface of #202020 gets that colour for all three.
  const QString background = c("background", surface);
  const QString border = c("border", QStringLiteral("#d5dce5"));
  const QString text_primary = c("text_primary", QStringLiteral("#1a2332"));
  const QString primary = c("primary", QStringLiteral("#1b4a6e"));
  // The radius values are bare numbers, as the template adds the px. All eight values go in
  // through one arg call, which fills repeated markers such as %2 everywhere; adding a value means
  // keeping the argument order in step with the numbers.
  setStyleSheet(
      QStringLiteral("QFrame#textFormatBar { background: %1; border: 1px solid %2; border-radius: %3px; "
                     "padding: 4px; }\n"
                     "QFrame#textFormatBarSep { color: %2; max-width: 1px; margin: 2px 4px; }\n"
                     "QToolButton { color: %4; background: %5; border: 1px solid %2; padding: 5px 10px; "
                     "font-weight: 600; font-size: 12px; border-radius: %6px; }\n"
                     "QToolButton:hover { background: %7; border-color: %8; color: %8; }\n"
                     "QComboBox { color: %4; background: %1; border: 1px solid %2; border-radius: 8px; "
                     "padding: 4px 10px; }\n"
                     "QComboBox QAbstractItemView { color: %4; background: %1; }\n")
          .arg(surface, border, c("radius", QStringLiteral("10")), text_primary, background,
               c("radius_sm", QStringLiteral("8")), c("overlay", background), primary));
}
