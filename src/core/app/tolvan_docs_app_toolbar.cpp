// The icon toolbar of the content column, its zoom strip and the chrome styles.
#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "core/app/tolvan_docs_app.h"
#include "core/ui/display_text.h"
#include "core/ui/fast_toolbar_tooltip_filter.h"
#include "core/ui/toolbar_icons.h"
#include "platform/guarded.h"

namespace {

constexpr int kToolbarControlSize = 38;
constexpr int kZoomControlSize = 30;
constexpr int kZoomIconSize = 18;
constexpr int kSignaturesIconSize = 28;

bool is_zoom_control(const QToolButton* button) { return button->property("viewerZoomControl").toBool(); }

int icon_size_for(const QToolButton* button) {
  if (is_zoom_control(button)) return kZoomIconSize;
  return button->property("toolbarIconKey").toString() == QLatin1String("signatures") ? kSignaturesIconSize
                                                                                      : 24;
}

}  // namespace

QStringList TolvanDocsApp::toolbar_layout_keys(Qt::LayoutDirection direction) {
  // Each rail's toggle stands on the side of its rail: in right-to-left layout the
  // workspace rail is at the leading (right) edge.
  const bool rtl = direction == Qt::RightToLeft;
  const QString leading = rtl ? QStringLiteral("workspace_toggle") : QStringLiteral("sidebar_toggle");
  const QString trailing = rtl ? QStringLiteral("sidebar_toggle") : QStringLiteral("workspace_toggle");
  return {leading,           "separator", "signatures", "signature_color", "text",       "find_pdf",
          "separator",       "zoom_bar",  "separator",  "numbering",       "appendices", "expanding_gap",
          "client_identity", "gap_4",     "language",   "theme",           "gap_2",      trailing};
}

QString TolvanDocsApp::_toolbar_icon_color() const {
  return _theme_color(QStringLiteral("text_primary"), QString::fromLatin1(toolbar_icons::kDefaultIconColor));
}

QIcon TolvanDocsApp::_toolbar_make_icon(const QString& key, int size) const {
  return toolbar_icons::make_toolbar_icon(key, size, _toolbar_icon_color());
}

void TolvanDocsApp::_enable_fast_toolbar_tooltip(QWidget* widget) {
  if (!widget) return;
  if (!_fast_tooltip_filter) _fast_tooltip_filter = new FastToolbarTooltipFilter(this);
  widget->installEventFilter(_fast_tooltip_filter);
  widget->setToolTipDuration(FastToolbarTooltipFilter::DISPLAY_MS);
}

void TolvanDocsApp::_style_toolbar_icon_button(QToolButton* button, const QString& icon_key,
                                               const QString& tip, QMenu* menu) {
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedHeight(kToolbarControlSize);
  button->setIconSize(QSize(24, 24));
  if (!icon_key.isEmpty()) {
    button->setProperty("toolbarIconKey", icon_key);
    button->setIcon(_toolbar_make_icon(icon_key, 24));
    button->setText(QString());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(kToolbarControlSize, kToolbarControlSize);
  }
  if (!tip.isEmpty()) button->setToolTip(ui_text::isolate_shortcuts(tip));
  _enable_fast_toolbar_tooltip(button);
  if (!is_zoom_control(button)) _update_sidebar_button_style(button, true);
  if (menu) {
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
  }
}

void TolvanDocsApp::_update_sidebar_button_style(QToolButton* button, bool is_toolbar) {
  if (!button) return;
  const QString primary = _theme_color("primary", "#1b4a6e");
  const QString background = _theme_color("surface_muted", _theme_color("background", "#eef1f5"));
  const QString border = _theme_color("border", "#d5dce5");
  const QString text = _theme_color("text_primary", "#1a2332");
  const QString radius = _theme_color("radius_sm", "8");
  const QString hover = _theme_color("overlay", ThemeManager::hex_to_rgba(primary, 0.08));
  const QString pressed = _theme_color("overlay_strong", ThemeManager::hex_to_rgba(primary, 0.14));
  const int font_size = is_toolbar ? 16 : 11;
  const int minimum = is_toolbar ? 34 : 26;
  button->setStyleSheet(
      QStringLiteral("QToolButton { background-color: %1; color: %2; border: 1px solid %3; "
                     "border-radius: %4px; padding: 0px; font-size: %5px; font-weight: 600; "
                     "min-width: %6px; min-height: %6px; }"
                     "QToolButton:hover { background-color: %7; border-color: %8; color: %8; }"
                     "QToolButton:pressed { background-color: %9; }"
                     "QToolButton:checked { background-color: %8; color: white; border-color: %8; }"
                     "QToolButton::menu-indicator { image: none; width: 0px; height: 0px; }")
          .arg(background, text, border, radius, QString::number(font_size), QString::number(minimum), hover,
               primary, pressed));
  if (!is_toolbar) return;
  button->setFixedSize(kToolbarControlSize, kToolbarControlSize);
  const bool has_icon = !button->property("toolbarIconKey").toString().isEmpty() || !button->icon().isNull();
  if (has_icon) {
    button->setIconSize(QSize(24, 24));
    button->setText(QString());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  } else {
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
}

void TolvanDocsApp::setup_professional_toolbar() {
  toolbar = new QToolBar;
  toolbar->setObjectName(QStringLiteral("mainToolbar"));
  toolbar->setIconSize(QSize(24, 24));
  toolbar->setFixedHeight(50);
  toolbar->setMovable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar->setContentsMargins(0, 0, 0, 0);
  toolbar->setStyleSheet(theme_manager->get_stylesheet(QStringLiteral("toolbar")));

  auto make_button = [this](QToolButton*& member, const QString& icon_key, const QString& tip,
                            std::function<void()> on_click, const char* tag) {
    member = new QToolButton;
    _style_toolbar_icon_button(member, icon_key, tip);
    if (on_click) {
      connect(member, &QToolButton::clicked, this,
              [on_click = std::move(on_click), tag] { platform::guarded(tag, on_click); });
    }
  };

  // Signatures: the menu's content belongs to the signature session from here on.
  signatures_menu = new QMenu(t("Signatures"), this);
  signature_color_action = new QAction(t("Signature color"), this);
  signature_color_action->setToolTip(t("Signature color tip"));
  connect(signature_color_action, &QAction::triggered, this,
          [this] { platform::guarded("SIGNATURE", [this] { color_selected_signature(); }); });
  signatures_button = new QToolButton;
  _style_toolbar_icon_button(signatures_button, QStringLiteral("signatures"), t("Signatures"),
                             signatures_menu);
  signatures_button->setIconSize(QSize(kSignaturesIconSize, kSignaturesIconSize));
  signatures_button->setIcon(_toolbar_make_icon(QStringLiteral("signatures"), kSignaturesIconSize));
  _refresh_signatures_menu();

  make_button(
      signature_color_button, "ink_color", t("Signature color tip"), [this] { color_selected_signature(); },
      "SIGNATURE");
  make_button(
      text_button, "text", t("Text tip"), [this] { _toggle_text_tools_bar(); }, "TEXT");
  make_button(
      find_pdf_toolbar_btn, "find", t("Find in PDF tip"), [this] { show_pdf_find_dialog(); }, "FIND");

  viewer_zoom_bar = new QFrame;
  viewer_zoom_bar->setObjectName(QStringLiteral("viewerZoomBar"));
  viewer_zoom_bar->setFixedHeight(38);
  auto* zoom_row = new QHBoxLayout(viewer_zoom_bar);
  zoom_row->setContentsMargins(6, 2, 6, 2);
  zoom_row->setSpacing(3);
  auto make_zoom_control = [&](QToolButton*& member, const char* icon_key, const QString& tip,
                               std::function<void()> on_click) {
    member = new QToolButton;
    member->setProperty("viewerZoomControl", true);
    _style_toolbar_icon_button(member, QString::fromLatin1(icon_key), tip);
    member->setIconSize(QSize(kZoomIconSize, kZoomIconSize));
    member->setIcon(_toolbar_make_icon(QString::fromLatin1(icon_key), kZoomIconSize));
    member->setFixedSize(kZoomControlSize, kZoomControlSize);
    connect(member, &QToolButton::clicked, this,
            [on_click = std::move(on_click)] { platform::guarded("ZOOM", on_click); });
    zoom_row->addWidget(member);
  };
  make_zoom_control(zoom_out_btn, "zoom_out", t("Zoom Out tip"), [this] { _safe_zoom_out(); });
  make_zoom_control(fit_page_btn, "fit_page", t("Fit to Page tip"), [this] { toggle_fit_mode(); });
  make_zoom_control(zoom_in_btn, "zoom_in", t("Zoom In tip"), [this] { _safe_zoom_in(); });
  _apply_viewer_zoom_bar_theme();

  make_button(
      numbering_button, "numbering", t("🔢 Page Numbering"), [this] { _apply_page_numbers(); }, "NUMBERING");
  make_button(
      create_appendix_button, "appendices", t("📋 Appendices"), [this] { create_appendices(); }, "APPENDIX");
  client_identity_button = new QToolButton;
  client_identity_button->setObjectName(QStringLiteral("clientIdentityToolbarBtn"));
  _style_toolbar_icon_button(client_identity_button, QStringLiteral("client_id"),
                             t("Client identity button tip"));
  connect(client_identity_button, &QToolButton::clicked, this,
          [this] { platform::guarded("CLIENT_ID", [this] { open_client_identity_dialog(); }); });
  _style_client_identity_toolbar_button();

  _style_toolbar_icon_button(sidebar_toggle_btn, QStringLiteral("pages_panel"),
                             t("Show/Hide Sidebar (Ctrl+B)"));
  _style_toolbar_icon_button(workspace_toggle_btn, QStringLiteral("workspace"),
                             t("Show/Hide Smart Workspace"));
  for (QToolButton* glyph_button : {language_button, theme_toggle_btn}) {
    _update_sidebar_button_style(glyph_button, true);
    _enable_fast_toolbar_tooltip(glyph_button);
  }

  const QHash<QString, QWidget*> widgets = {{"sidebar_toggle", sidebar_toggle_btn},
                                            {"workspace_toggle", workspace_toggle_btn},
                                            {"signatures", signatures_button},
                                            {"signature_color", signature_color_button},
                                            {"text", text_button},
                                            {"find_pdf", find_pdf_toolbar_btn},
                                            {"zoom_bar", viewer_zoom_bar},
                                            {"numbering", numbering_button},
                                            {"appendices", create_appendix_button},
                                            {"client_identity", client_identity_button},
                                            {"language", language_button},
                                            {"theme", theme_toggle_btn}};
  _toolbar_icon_buttons.clear();
  for (const QString& key : toolbar_layout_keys(layoutDirection())) {
    if (key == QLatin1String("separator")) {
      toolbar->addSeparator();
    } else if (key == QLatin1String("expanding_gap") || key.startsWith(QLatin1String("gap_"))) {
      auto* gap = new QWidget;
      // Gaps show the toolbar through them, not the window background.
      gap->setStyleSheet(QStringLiteral("background: transparent;"));
      if (key == QLatin1String("expanding_gap"))
        gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      else
        gap->setFixedWidth(key.mid(4).toInt());
      toolbar->addWidget(gap);
    } else {
      QWidget* widget = widgets.value(key);
      toolbar->addWidget(widget);
      if (key == QLatin1String("zoom_bar")) {
        _toolbar_icon_buttons << zoom_out_btn << fit_page_btn << zoom_in_btn;
      } else if (auto* button = qobject_cast<QToolButton*>(widget);
                 button && !button->property("toolbarIconKey").toString().isEmpty()) {
        _toolbar_icon_buttons << button;
      }
    }
  }
}

void TolvanDocsApp::_refresh_toolbar_icons() {
  for (const QPointer<QToolButton>& guarded_button : _toolbar_icon_buttons) {
    QToolButton* button = guarded_button.data();
    if (!button) continue;
    const QString key = button->property("toolbarIconKey").toString();
    const int size = icon_size_for(button);
    if (!key.isEmpty()) button->setIcon(_toolbar_make_icon(key, size));
    button->setIconSize(QSize(size, size));
    button->setText(QString());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (is_zoom_control(button)) {
      button->setFixedSize(kZoomControlSize, kZoomControlSize);
    } else {
      button->setFixedHeight(kToolbarControlSize);
      button->setFixedSize(kToolbarControlSize, kToolbarControlSize);
      _update_sidebar_button_style(button, true);
      // The chrome style sets the ordinary icon size; the signatures icon is larger.
      button->setIconSize(QSize(size, size));
    }
  }
  _refresh_context_bar_open_file_icon();
  _apply_viewer_zoom_bar_theme();
  _style_client_identity_toolbar_button();
}

void TolvanDocsApp::_apply_viewer_zoom_bar_theme() {
  if (!viewer_zoom_bar) return;
  viewer_zoom_bar->setStyleSheet(
      QStringLiteral(
          "QFrame#viewerZoomBar { background-color: %1; border: 1px solid %2; border-radius: 10px; "
          "margin: 2px 4px 2px 4px; }"
          // The toolbar sheet's padding and minimum height would stretch the 30 px controls.
          "QFrame#viewerZoomBar QToolButton { background-color: %3; border: 1px solid %2; "
          "border-radius: 7px; padding: 0px; min-height: 0px; }"
          "QFrame#viewerZoomBar QToolButton:hover { border-color: %4; }")
          .arg(_theme_color("background", "#eef1f5"), _theme_color("border", "#d5dce5"),
               _theme_color("surface", "#ffffff"), _theme_color("primary", "#1b4a6e")));
}

void TolvanDocsApp::_style_client_identity_toolbar_button() {
  if (!client_identity_button) return;
  client_identity_button->setStyleSheet(
      QStringLiteral(
          "QToolButton#clientIdentityToolbarBtn { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
          "stop:0 %1, stop:1 #e8f1f8); border: 1px solid #8fb6d4; border-radius: 10px; padding: 0px; }"
          "QToolButton#clientIdentityToolbarBtn:hover { background: #dcebf5; border-color: %2; }"
          "QToolButton#clientIdentityToolbarBtn:pressed { background: #cfe0ee; border-color: %3; }"
          "QToolButton#clientIdentityToolbarBtn::menu-indicator { image: none; width: 0px; }")
          .arg(_theme_color("surface", "#ffffff"), _theme_color("primary", "#1b4a6e"),
               _theme_color("border", "#d5dce5")));
}

void TolvanDocsApp::_sync_viewer_zoom_bar_visibility(bool /*has_open_pdf*/) {
  // The zoom strip stays visible whether or not a document is open.
  if (viewer_zoom_bar) viewer_zoom_bar->setVisible(true);
}
