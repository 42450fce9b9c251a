/*
 * Builds a window's icon toolbar and keeps its icons, tooltips and colours in step with the theme
 * and the language. The constructor makes the controls first, files them by key in buttons_,
 * styles them, and then walks layout_keys to put them in place. Buttons that carry a
 * toolbarIconKey property are also collected in icon_buttons_, the list refresh_icons repaints;
 * the theme and language buttons show glyphs as text and stay out of it. A click only emits a
 * signal. Colours are looked up in the theme manager at each use, so apply_theme and
 * retranslate_ui can run the same styling steps again.
 */
#include "core/app/window/main_toolbar.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "core/app/window/chrome_style.h"
#include "core/settings/theme_manager.h"
#include "core/ui/display_text.h"
#include "core/ui/fast_toolbar_tooltip_filter.h"
#include "core/ui/toolbar_icons.h"

namespace {

// Pixels. The four chrome buttons start at 36; the two rail toggles are then fixed at 38 by
// style_icon_button because they carry icons. The zoom controls are smaller, 30 with an 18 px
// icon.
constexpr int kToolbarControlSize = 38;
constexpr int kChromeButtonSize = 36;
constexpr int kZoomControlSize = 30;
constexpr int kZoomIconSize = 18;
constexpr int kSignaturesIconSize = 28;

// The light glyph stands for the light theme being active, and also for a toolbar without a theme
// manager; see show_theme_glyph.
const QString kLightGlyph = QStringLiteral("🌙");
const QString kDarkGlyph = QStringLiteral("☀️");
const QString kLanguageGlyph = QStringLiteral("🌐");

// A button on which the property was never set gives an invalid variant, which reads as false. The
// constructor has to set it before style_icon_button, which asks this question.
bool is_zoom_control(const QToolButton* button) { return button->property("viewerZoomControl").toBool(); }

// Compares the icon key, not the layout key. So zoom_in gives 18, signatures 28 and text 24.
int icon_size_for(const QToolButton* button) {
  if (is_zoom_control(button)) return kZoomIconSize;
  return button->property("toolbarIconKey").toString() == QLatin1String("signatures") ? kSignaturesIconSize
                                                                                      : 24;
}

// Controls re-texted on a language change: layout key, tooltip key.
const std::pair<const char*, const char*> kTooltips[] = {
    {"client_identity", "Client identity button tip"},
    {"signatures", "Signatures"},
    {"signature_color", "Signature color tip"},
    {"text", "Text tip"},
    {"find_pdf", "Find in PDF tip"},
    {"zoom_in", "Zoom In tip"},
    {"zoom_out", "Zoom Out tip"},
    {"fit_page", "Fit to Page tip"},
    {"numbering", "🔢 Page Numbering"},
    {"appendices", "📋 Appendices"},
    {"sidebar_toggle", "Show/Hide Sidebar (Ctrl+B)"},
    {"workspace_toggle", "Show/Hide Smart Workspace"},
};

}  // namespace

// Besides button keys the list holds placeholders that the constructor turns into items:
// "separator", "expanding_gap", "gap_N" and "zoom_bar". Any other string must be a key already in
// buttons_, because the constructor uses the button it finds without a null test.
QStringList MainToolbar::layout_keys(Qt::LayoutDirection direction) {
  // Each rail's toggle stands on the side of its rail: in right-to-left layout the
  // workspace rail is at the leading (right) edge.
  const bool rtl = direction == Qt::RightToLeft;
  // Only the two ends are swapped. Qt mirrors the row itself in right-to-left layout, so the first
  // key lands at the right edge and the middle of the list can be the same for both directions.
  const QString leading = rtl ? QStringLiteral("workspace_toggle") : QStringLiteral("sidebar_toggle");
  const QString trailing = rtl ? QStringLiteral("sidebar_toggle") : QStringLiteral("workspace_toggle");
  return {leading,           "separator", "signatures", "signature_color", "text",       "find_pdf",
          "separator",       "zoom_bar",  "separator",  "numbering",       "appendices", "expanding_gap",
          "client_identity", "gap_4",     "language",   "theme",           "gap_2",      trailing};
}

// Returns a reference, so the case without a manager needs an object that outlives the call, hence
// the static. Asking the manager each time, rather than keeping a copy, is what lets a later
// repaint pick up a changed theme.
const ThemeColors& MainToolbar::colors() const {
  static const ThemeColors none;
  return theme_ ? theme_->colors() : none;
}

QString MainToolbar::icon_color() const {
  return chrome::theme_value(colors(), QStringLiteral("text_primary"),
                             QString::fromLatin1(toolbar_icons::kDefaultIconColor));
}

QIcon MainToolbar::make_icon(const QString& key, int size) const {
  return toolbar_icons::make_toolbar_icon(key, size, icon_color());
}

// One filter serves all the toolbar's buttons. It is made on the first call and is a child of the
// toolbar, which deletes it.
void MainToolbar::enable_fast_tooltip(QWidget* widget) {
  if (!fast_tooltip_filter_) fast_tooltip_filter_ = new FastToolbarTooltipFilter(this);
  widget->installEventFilter(fast_tooltip_filter_);
  widget->setToolTipDuration(FastToolbarTooltipFilter::DISPLAY_MS);
}

// The common styling for buttons with an icon. It sets 24 px icons in a 38 px square, so a button
// of another size must have its own sizes set after this call, as the constructor does for
// signatures and the zoom controls.
void MainToolbar::style_icon_button(QToolButton* button, const QString& icon_key, const QString& tip,
                                    QMenu* menu) {
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedHeight(kToolbarControlSize);
  button->setIconSize(QSize(24, 24));
  // The property written here decides later behaviour: the constructor's placing loop reads it to
  // fill icon_buttons_, and refresh_icons reads it to know which icon to draw again. An empty key
  // leaves icon, text and width as they are.
  if (!icon_key.isEmpty()) {
    button->setProperty("toolbarIconKey", icon_key);
    button->setIcon(make_icon(icon_key, 24));
    button->setText(QString());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(kToolbarControlSize, kToolbarControlSize);
  }
  if (!tip.isEmpty()) button->setToolTip(ui_text::isolate_shortcuts(tip));
  enable_fast_tooltip(button);
  // The zoom controls are left out because their look comes from the sheet apply_zoom_bar_theme
  // puts on the strip around them.
  if (!is_zoom_control(button)) chrome::style_chrome_button(button, colors(), true);
  // With InstantPopup a press opens the menu at once and the button's own action is not triggered,
  // which is why the signatures button is made without a signal.
  if (menu) {
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
  }
}

// The button has no parent yet; the toolbar takes ownership when the constructor's last loop adds
// it. A key made here therefore also needs its place in layout_keys.
QToolButton* MainToolbar::make_chrome_button(const QString& key) {
  auto* button = new QToolButton;
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedSize(kChromeButtonSize, kChromeButtonSize);
  buttons_.insert(key, button);
  return button;
}

// Files the button under its layout key and forwards its click to one of this class's signals. A
// null signal makes a button without a click request. Ownership passes on when the button is added
// to the toolbar or to the zoom strip.
QToolButton* MainToolbar::make_icon_button(const QString& key, void (MainToolbar::*signal)()) {
  auto* button = new QToolButton;
  buttons_.insert(key, button);
  if (signal) connect(button, &QToolButton::clicked, this, signal);
  return button;
}

MainToolbar::MainToolbar(Translate translate, const ThemeManager* theme, Qt::LayoutDirection direction,
                         const QString& language, QWidget* parent)
    : QToolBar(parent), translate_(std::move(translate)), theme_(theme), language_(language) {
  // The keys are read as UTF-8 because some of them contain emoji, such as the page numbering one.
  const auto t = [this](const char* key) { return translate_(QString::fromUtf8(key)); };
  setObjectName(QStringLiteral("mainToolbar"));
  setIconSize(QSize(24, 24));
  setFixedHeight(50);
  setMovable(false);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setContentsMargins(0, 0, 0, 0);
  setStyleSheet(ThemeManager::stylesheet_for(colors(), QStringLiteral("toolbar")));

  // The rail toggles, the theme toggle and the language menu.
  QToolButton* sidebar_toggle = make_chrome_button(QStringLiteral("sidebar_toggle"));
  connect(sidebar_toggle, &QToolButton::clicked, this, &MainToolbar::sidebar_toggle_requested);
  QToolButton* workspace_toggle = make_chrome_button(QStringLiteral("workspace_toggle"));
  // A checkable button flips its own state on a click, before anyone has shown or hidden the rail;
  // show_workspace_shown then sets the state that matches the rail.
  workspace_toggle->setCheckable(true);
  connect(workspace_toggle, &QToolButton::clicked, this, &MainToolbar::workspace_toggle_requested);
  QToolButton* theme_toggle = make_chrome_button(QStringLiteral("theme"));
  theme_toggle->setToolTip(t("Toggle Dark/Light Mode"));
  connect(theme_toggle, &QToolButton::clicked, this, &MainToolbar::theme_toggle_requested);
  // Finds the button through buttons_, so it can run only after make_chrome_button has filed
  // "theme".
  show_theme_glyph();
  QToolButton* language_button = make_chrome_button(QStringLiteral("language"));
  language_button->setText(kLanguageGlyph);
  language_button->setToolTip(t("Language"));
  language_menu_ = new QMenu(this);
  // Each language is named in its own script and never translated.
  const std::pair<const char*, const char*> languages[] = {
      {"العربية", "ar"}, {"עברית", "he"}, {"English", "en"}};
  for (const auto& [label, code] : languages) {
    QAction* action = language_menu_->addAction(QString::fromUtf8(label));
    // Captured by value below: the lambda runs long after the loop variables are gone.
    const QString language_code = QString::fromLatin1(code);
    action->setData(language_code);
    action->setCheckable(true);
    action->setChecked(language_code == language_);
    connect(action, &QAction::triggered, this,
            [this, language_code] { emit language_requested(language_code); });
    language_actions_.insert(language_code, action);
  }
  language_button->setMenu(language_menu_);
  language_button->setPopupMode(QToolButton::InstantPopup);

  // Signatures: the menu's content belongs to the signature session.
  signatures_menu_ = new QMenu(t("Signatures"), this);
  // Emits the same signal as the signature_color button, so whoever listens handles both ways of
  // asking alike.
  signature_color_action_ = new QAction(t("Signature color"), this);
  signature_color_action_->setToolTip(t("Signature color tip"));
  connect(signature_color_action_, &QAction::triggered, this, &MainToolbar::signature_color_requested);
  QToolButton* signatures = make_icon_button(QStringLiteral("signatures"), nullptr);
  style_icon_button(signatures, QStringLiteral("signatures"), t("Signatures"), signatures_menu_);
  // Comes after style_icon_button, which has just set the ordinary 24 px icon.
  signatures->setIconSize(QSize(kSignaturesIconSize, kSignaturesIconSize));
  signatures->setIcon(make_icon(QStringLiteral("signatures"), kSignaturesIconSize));

  // The key names the button in buttons_ and in layout_keys, the icon names the drawing. They may
  // differ: "find_pdf" is drawn with "find", and "signature_color" with "ink_color".
  const struct {
    const char* key;
    const char* icon;
    const char* tip;
    void (MainToolbar::*signal)();
  } plain[] = {
      {"signature_color", "ink_color", "Signature color tip", &MainToolbar::signature_color_requested},
      {"text", "text", "Text tip", &MainToolbar::text_tools_requested},
      {"find_pdf", "find", "Find in PDF tip", &MainToolbar::find_requested},
  };
  for (const auto& p : plain) {
    QToolButton* b = make_icon_button(QString::fromLatin1(p.key), p.signal);
    style_icon_button(b, QString::fromLatin1(p.icon), t(p.tip));
  }

  zoom_bar_ = new QFrame;
  zoom_bar_->setObjectName(QStringLiteral("viewerZoomBar"));
  zoom_bar_->setFixedHeight(38);
  auto* zoom_row = new QHBoxLayout(zoom_bar_);
  zoom_row->setContentsMargins(6, 2, 6, 2);
  zoom_row->setSpacing(3);
  const struct {
    const char* key;
    const char* tip;
    void (MainToolbar::*signal)();
  } zoom[] = {
      {"zoom_out", "Zoom Out tip", &MainToolbar::zoom_out_requested},
      {"fit_page", "Fit to Page tip", &MainToolbar::fit_requested},
      {"zoom_in", "Zoom In tip", &MainToolbar::zoom_in_requested},
  };
  for (const auto& z : zoom) {
    const QString key = QString::fromLatin1(z.key);
    QToolButton* b = make_icon_button(key, z.signal);
    // Set before the styling call so that the chrome style is skipped; the three size lines after
    // that call then replace its 24 and 38 px by 18 and 30.
    b->setProperty("viewerZoomControl", true);
    style_icon_button(b, key, t(z.tip));
    b->setIconSize(QSize(kZoomIconSize, kZoomIconSize));
    b->setIcon(make_icon(key, kZoomIconSize));
    b->setFixedSize(kZoomControlSize, kZoomControlSize);
    zoom_row->addWidget(b);
  }
  apply_zoom_bar_theme();

  QToolButton* numbering = make_icon_button(QStringLiteral("numbering"), &MainToolbar::numbering_requested);
  style_icon_button(numbering, QStringLiteral("numbering"), t("🔢 Page Numbering"));
  QToolButton* appendices =
      make_icon_button(QStringLiteral("appendices"), &MainToolbar::appendices_requested);
  style_icon_button(appendices, QStringLiteral("appendices"), t("📋 Appendices"));
  QToolButton* client_identity =
      make_icon_button(QStringLiteral("client_identity"), &MainToolbar::client_identity_requested);
  // The selectors in style_client_identity_button match on this name; without it the sheet would
  // not apply to the button.
  client_identity->setObjectName(QStringLiteral("clientIdentityToolbarBtn"));
  style_icon_button(client_identity, QStringLiteral("client_id"), t("Client identity button tip"));
  // Sets the button's whole style sheet, so it runs after style_icon_button has applied the chrome
  // style.
  style_client_identity_button();

  style_icon_button(sidebar_toggle, QStringLiteral("pages_panel"), t("Show/Hide Sidebar (Ctrl+B)"));
  style_icon_button(workspace_toggle, QStringLiteral("workspace"), t("Show/Hide Smart Workspace"));
  // These two get no toolbarIconKey, which keeps them out of icon_buttons_ and their glyph text
  // out of reach of refresh_icons.
  for (QToolButton* glyph_button : {language_button, theme_toggle}) {
    chrome::style_chrome_button(glyph_button, colors(), true);
    enable_fast_tooltip(glyph_button);
  }

  for (const QString& key : layout_keys(direction)) {
    if (key == QLatin1String("separator")) {
      addSeparator();
    } else if (key == QLatin1String("expanding_gap") || key.startsWith(QLatin1String("gap_"))) {
      // "expanding_gap" takes up the free width and pushes what follows to the trailing edge. For
      // the others the number after the four characters of "gap_" is the width, so "gap_4" is 4
      // pixels wide.
      auto* gap = new QWidget;
      // Gaps show the toolbar through them, not the window background.
      gap->setStyleSheet(QStringLiteral("background: transparent;"));
      if (key == QLatin1String("expanding_gap"))
        gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      else
        gap->setFixedWidth(key.mid(4).toInt());
      addWidget(gap);
    } else if (key == QLatin1String("zoom_bar")) {
      // The strip is one toolbar item, and layout_keys does not name the buttons inside it. They
      // are added to icon_buttons_ by hand here, which keeps that list in toolbar order.
      addWidget(zoom_bar_);
      for (const char* zoom_key : {"zoom_out", "fit_page", "zoom_in"})
        icon_buttons_ << buttons_.value(QString::fromLatin1(zoom_key));
    } else {
      QToolButton* b = buttons_.value(key);
      addWidget(b);
      if (!b->property("toolbarIconKey").toString().isEmpty()) icon_buttons_ << b;
    }
  }
}

// The connection is made in the branch that creates the action, so repeated calls return the same
// action and one trigger emits the signal once.
QAction* MainToolbar::signature_color_reset_action() {
  if (!signature_color_reset_action_) {
    signature_color_reset_action_ = new QAction(translate_(QStringLiteral("Signature color reset")), this);
    connect(signature_color_reset_action_, &QAction::triggered, this,
            &MainToolbar::signature_color_reset_requested);
  }
  return signature_color_reset_action_;
}

// The list holds QPointers, which turn null when a button is destroyed; those entries are skipped.
QList<QToolButton*> MainToolbar::icon_buttons() const {
  QList<QToolButton*> result;
  for (const QPointer<QToolButton>& b : icon_buttons_)
    if (b) result << b.data();
  return result;
}

// The entries are in no action group, so this loop is what keeps a single one checked. A code
// without an entry leaves them all unchecked. The code is remembered for retranslate_ui.
void MainToolbar::check_language(const QString& code) {
  language_ = code;
  for (auto it = language_actions_.begin(); it != language_actions_.end(); ++it)
    it.value()->setChecked(it.key() == code);
}

// Goes through the toolbar's actions because addWidget wraps each widget in one. No method of this
// class makes that action visible again.
void MainToolbar::hide_workspace_toggle() {
  QToolButton* toggle = button(QStringLiteral("workspace_toggle"));
  toggle->hide();
  // The toolbar shows a widget whenever its action is visible.
  for (QAction* action : actions())
    if (widgetForAction(action) == toggle) action->setVisible(false);
}

// setChecked does not emit clicked, so bringing the button in line with the rail does not send
// another toggle request.
void MainToolbar::show_workspace_shown(bool shown) {
  button(QStringLiteral("workspace_toggle"))->setChecked(shown);
}

void MainToolbar::sync_zoom_bar_visibility(bool /*has_open_document*/) { zoom_bar_->setVisible(true); }

// The icon is cleared because an icon-only button would draw it instead of the text.
void MainToolbar::show_theme_glyph() {
  QToolButton* toggle = button(QStringLiteral("theme"));
  toggle->setIcon(QIcon());
  toggle->setText(theme_ && theme_->is_dark() ? kDarkGlyph : kLightGlyph);
}

// Repeats for each collected button what the constructor did, since the chrome style changes sizes
// too. The size comes from the button's properties: signatures gets a 28 px icon in a 38 px
// square, a zoom control 18 in 30.
void MainToolbar::refresh_icons() {
  for (QToolButton* b : icon_buttons()) {
    const QString key = b->property("toolbarIconKey").toString();
    const int size = icon_size_for(b);
    if (!key.isEmpty()) b->setIcon(make_icon(key, size));
    b->setIconSize(QSize(size, size));
    b->setText(QString());
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (is_zoom_control(b)) {
      b->setFixedSize(kZoomControlSize, kZoomControlSize);
    } else {
      b->setFixedHeight(kToolbarControlSize);
      b->setFixedSize(kToolbarControlSize, kToolbarControlSize);
      chrome::style_chrome_button(b, colors(), true);
      // The chrome style sets the ordinary icon size; the signatures icon is larger.
      b->setIconSize(QSize(size, size));
    }
  }
  // Both follow the loop: the client identity button is one of those just given the chrome style,
  // and its own sheet has to be the last one set.
  apply_zoom_bar_theme();
  style_client_identity_button();
}

// The sheet sits on the frame and its selectors start from the frame's name, so it reaches the
// three zoom buttons and no others. The four values are filled in by a single arg call; %2, the
// border colour, is used in two places.
void MainToolbar::apply_zoom_bar_theme() {
  const auto c = [this](const char* key, const char* fallback) {
    return chrome::theme_value(colors(), QString::fromLatin1(key), QString::fromLatin1(fallback));
  };
  zoom_bar_->setStyleSheet(
      QStringLiteral(
          "QFrame#viewerZoomBar { background-color: %1; border: 1px solid %2; border-radius: 10px; "
          "margin: 2px 4px 2px 4px; }"
          // The toolbar sheet's padding and minimum height would stretch the 30 px controls.
          "QFrame#viewerZoomBar QToolButton { background-color: %3; border: 1px solid %2; "
          "border-radius: 7px; padding: 0px; min-height: 0px; }"
          "QFrame#viewerZoomBar QToolButton:hover { border-color: %4; }")
          .arg(c("background", "#eef1f5"), c("border", "#d5dce5"), c("surface", "#ffffff"),
               c("primary", "#1b4a6e")));
}

// Only the top of the gradient and the hover and pressed borders follow the theme; the other
// colours are fixed here. The button must already be in buttons_.
void MainToolbar::style_client_identity_button() {
  const auto c = [this](const char* key, const char* fallback) {
    return chrome::theme_value(colors(), QString::fromLatin1(key), QString::fromLatin1(fallback));
  };
  button(QStringLiteral("client_identity"))
      ->setStyleSheet(
          QStringLiteral(
              "QToolButton#clientIdentityToolbarBtn { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
              "stop:0 %1, stop:1 #e8f1f8); border: 1px solid #8fb6d4; border-radius: 10px; padding: 0px; }"
              "QToolButton#clientIdentityToolbarBtn:hover { background: #dcebf5; border-color: %2; }"
              "QToolButton#clientIdentityToolbarBtn:pressed { background: #cfe0ee; border-color: %3; }"
              "QToolButton#clientIdentityToolbarBtn::menu-indicator { image: none; width: 0px; }")
              .arg(c("surface", "#ffffff"), c("primary", "#1b4a6e"), c("border", "#d5dce5")));
}

// The manager must hold the new theme before this is called, because the argument is not read. The
// theme and language buttons are styled by name, as refresh_icons does not visit them.
void MainToolbar::apply_theme(const ThemeColors& /*colors*/) {
  // The icons are drawn from the manager's table, which the colours given are.
  setStyleSheet(ThemeManager::stylesheet_for(colors(), QStringLiteral("toolbar")));
  QToolButton* theme_toggle = button(QStringLiteral("theme"));
  QToolButton* language_button = button(QStringLiteral("language"));
  chrome::style_chrome_button(theme_toggle, colors(), true);
  chrome::style_chrome_button(language_button, colors(), true);
  refresh_icons();
  // These two stay glyph buttons.
  show_theme_glyph();
  language_button->setIcon(QIcon());
  language_button->setText(kLanguageGlyph);
}

// The order of the items is not touched, only texts, tooltips and icons. Strings go through
// translate_ again, so it must already answer in the new language.
void MainToolbar::retranslate_ui() {
  QToolButton* theme_toggle = button(QStringLiteral("theme"));
  theme_toggle->setToolTip(translate_(QStringLiteral("Toggle Dark/Light Mode")));
  show_theme_glyph();
  // Every key in the table must be a button the constructor made, as the result is used without a
  // null test.
  for (const auto& [key, tip] : kTooltips) {
    QToolButton* b = button(QString::fromLatin1(key));
    b->setText(QString());
    b->setToolTip(ui_text::isolate_shortcuts(translate_(QString::fromUtf8(tip))));
  }
  QToolButton* language_button = button(QStringLiteral("language"));
  language_button->setText(kLanguageGlyph);
  language_button->setToolTip(translate_(QStringLiteral("Language")));
  // Sets the check marks again from the remembered code.
  check_language(language_);
  refresh_icons();
  signatures_menu_->setTitle(translate_(QStringLiteral("Signatures")));
  signature_color_action_->setText(translate_(QStringLiteral("Signature color")));
  signature_color_action_->setToolTip(translate_(QStringLiteral("Signature color tip")));
  button(QStringLiteral("workspace_toggle"))
      ->setToolTip(translate_(QStringLiteral("Show/Hide Smart Workspace")));
}
