/*
 * Builds a modal form for page numbering and turns its widgets into a PageNumberResults. The
 * constructor decides between dark and light first, since the styled widgets look up that choice
 * through their parents while they are being built. Position and format are carried by combo box
 * index, so the order of the items is part of the contract with whoever reads the results. Texts
 * go through t(), which falls back from the given translator to a parent window and then to the
 * key itself.
 */
#include "views/dialogs/page_number_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>

#include "views/annotation_host.h"

namespace page_number_dialog {

// Surface, text, background and border colours depend on the theme; the primary, success and
// danger colours are shared by both. Callers look keys up in a const map, where a misspelt key
// yields an empty string and so a broken style rule, not an error.
QMap<QString, QString> DesignTokens::get_colors(bool is_dark) {
  return {
      {"bg", is_dark ? BG_DARK : BG_LIGHT},
      {"surface", is_dark ? SURFACE_DARK : SURFACE_LIGHT},
      {"text_primary", is_dark ? TEXT_PRIMARY_DARK : TEXT_PRIMARY_LIGHT},
      {"text_secondary", is_dark ? TEXT_SECONDARY_DARK : TEXT_SECONDARY_LIGHT},
      {"border", is_dark ? BORDER_DARK : BORDER_LIGHT},
      {"primary", PRIMARY},
      {"primary_hover", PRIMARY_HOVER},
      {"primary_light", PRIMARY_LIGHT},
      {"success", SUCCESS},
      {"danger", DANGER},
  };
}

// Starts at the given widget itself and climbs to the nearest PageNumberDialog. A null parent, or
// a chain without such a dialog, counts as light.
bool parent_is_dark(const QWidget* parent) {
  for (const QWidget* w = parent; w; w = w->parentWidget()) {
    if (auto* d = qobject_cast<const PageNumberDialog*>(w)) return d->is_dark_mode;
  }
  return false;
}

// The style is fixed at construction from the parent passed in; moving the button to another
// parent later does not recolour it.
ModernButton::ModernButton(const QString& text, QWidget* parent, const QString& style_type)
    : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
  const auto c = DesignTokens::get_colors(parent_is_dark(parent));
  const bool dark = parent_is_dark(parent);
  // These are the primary style's values, and a style_type that matches no branch below keeps
  // them.
  QString bg = c["primary"], hover = c["primary_hover"], fg = "#FFFFFF", border = "none", pressed;
  if (style_type == "secondary") {
    bg = c["surface"];
    hover = dark ? c["border"] : "#F3F4F6";
    fg = c["text_primary"];
    border = "1px solid " + c["border"];
  } else if (style_type == "success") {
    bg = c["success"];
    hover = "#059669";
  } else if (style_type == "danger") {
    bg = c["danger"];
    hover = "#DC2626";
  } else if (style_type == "ghost") {
    bg = "transparent";
    hover = dark ? c["border"] : "#F3F4F6";
    fg = c["text_secondary"];
  }
  // The four named styles keep their hover colour while pressed; the primary style goes back to
  // its resting colour, so that a press still shows.
  pressed = (style_type == "secondary" || style_type == "success" || style_type == "danger" ||
             style_type == "ghost")
                ? hover
                : c["primary"];
  // Each arg() call fills the lowest markers left: %1 to %3, then the radius as %4, then %5 to %7.
  // Reordering the calls would put values into the wrong rules.
  setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; color: %2; border: %3; border-radius: %4px;"
                     " padding: 10px 20px; font-weight: 600; font-size: 14px; font-family: %5; }"
                     "QPushButton:hover { background-color: %6; }"
                     "QPushButton:pressed { background-color: %7; }")
          .arg(bg, fg, border)
          .arg(DesignTokens::RADIUS_MD)
          .arg(DesignTokens::FONT_FAMILY, hover, pressed));
}

// Pass a parent inside the dialog, since the theme is looked up from it here and not again.
ModernComboBox::ModernComboBox(QWidget* parent) : QComboBox(parent) {
  const auto c = DesignTokens::get_colors(parent_is_dark(parent));
  // %1, %2 and %5 occur several times and each occurrence gets the same colour. The arrow is made
  // of borders on a zero-size box, so it follows the theme without an image file.
  setStyleSheet(
      QStringLiteral(
          "QComboBox { background-color: %1; border: 1px solid %2; border-radius: 8px;"
          " padding: 10px 14px; color: %3; font-size: 13px; min-height: 20px; font-family: %4; }"
          "QComboBox:hover, QComboBox:focus { border-color: %5; }"
          "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 30px;"
          " border-left: 1px solid %2; border-top-right-radius: 8px; border-bottom-right-radius: 8px; }"
          "QComboBox::down-arrow { width: 0; height: 0; border-left: 5px solid transparent;"
          " border-right: 5px solid transparent; border-top: 6px solid %6; margin-right: 10px; }"
          "QComboBox QAbstractItemView { background-color: %1; border: 1px solid %2; border-radius: 6px;"
          " padding: 4px; selection-background-color: %5; selection-color: #FFFFFF; }")
          .arg(c["surface"], c["border"], c["text_primary"], DesignTokens::FONT_FAMILY, c["primary"],
               c["text_secondary"]));
}

// Takes its theme from the parent at construction, just as the combo box does.
ModernSpinBox::ModernSpinBox(QWidget* parent) : QSpinBox(parent) {
  const auto c = DesignTokens::get_colors(parent_is_dark(parent));
  setStyleSheet(
      QStringLiteral(
          "QSpinBox { background-color: %1; border: 1px solid %2; border-radius: 8px;"
          " padding: 8px 12px; color: %3; font-size: 13px; font-family: %4; }"
          "QSpinBox:hover, QSpinBox:focus { border-color: %5; }"
          "QSpinBox::up-button, QSpinBox::down-button { background: transparent; border: none; width: 20px; }"
          "QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: %2; }"
          "QSpinBox::up-arrow { width: 0; height: 0; border-left: 4px solid transparent;"
          " border-right: 4px solid transparent; border-bottom: 5px solid %6; margin-top: 2px; }"
          "QSpinBox::down-arrow { width: 0; height: 0; border-left: 4px solid transparent;"
          " border-right: 4px solid transparent; border-top: 5px solid %6; margin-bottom: 2px; }")
          .arg(c["surface"], c["border"], c["text_primary"], DesignTokens::FONT_FAMILY, c["primary"],
               c["text_secondary"]));
}

}  // namespace page_number_dialog

using namespace page_number_dialog;

// Row n belongs to item n of position_combo, so index 4 means top and center. Change the two lists
// together. The list is static, which keeps the returned reference valid after the call.
const QList<QPair<QString, QString>>& PageNumberDialog::POSITION_MAP() {
  static const QList<QPair<QString, QString>> map = {
      {"bottom", "right"}, {"bottom", "center"}, {"bottom", "left"},
      {"top", "right"},    {"top", "center"},    {"top", "left"},
  };
  return map;
}

// A given translator has the last word, even when it returns an empty text. Without one, the
// parents are searched for an AnnotationHost; an empty answer there moves the search further up,
// and the key is shown if nothing is found.
QString PageNumberDialog::t(const QString& key) const {
  if (translate_) return translate_(key);
  for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* host = dynamic_cast<const AnnotationHost*>(w)) {
      const QString text = host->translate(key);
      if (!text.isEmpty()) return text;
    }
  }
  return key;
}

namespace {

// Builds a titled frame and hands back, through body, the layout that takes the card's rows. The
// caller still has to put the returned card into a layout of its own.
QFrame* make_card(QWidget* parent, const QString& title, bool dark, const QMap<QString, QString>& c,
                  QVBoxLayout** body, int spacing) {
  auto* card = new QFrame(parent);
  card->setObjectName("card");
  // The #card selector keeps the border on this frame; a bare rule would also draw it around the
  // widgets inside.
  card->setStyleSheet(
      QStringLiteral("QFrame#card { background-color: %1; border: 1px solid %2; border-radius: 12px; }")
          .arg(c["surface"], c["border"]));
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* header = new QFrame(card);
  header->setStyleSheet(QStringLiteral("background-color: %1; border-top-left-radius: 12px;"
                                       " border-top-right-radius: 12px;")
                            .arg(dark ? "#1E3A8A" : c["primary_light"]));
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(20, 12, 20, 12);
  auto* label = new QLabel(title, header);
  // The header's rule has no selector and so reaches its children as well; the transparent
  // background stops the label from painting its own box over the header.
  label->setStyleSheet(
      QStringLiteral("font-size: 15px; font-weight: 700; color: %1; background: transparent;")
          .arg(c["primary"]));
  hl->addWidget(label);
  outer->addWidget(header);
  auto* content = new QWidget(card);
  *body = new QVBoxLayout(content);
  (*body)->setContentsMargins(20, 16, 20, 20);
  (*body)->setSpacing(spacing);
  outer->addWidget(content);
  return card;
}

}  // namespace

PageNumberDialog::PageNumberDialog(QWidget* parent, int default_font_size, Translator translate)
    : QDialog(parent), translate_(std::move(translate)) {
  // Must be set before any child is made, because parent_is_dark() reads it during their
  // construction. Lightness runs from 0 to 255, so a #202020 window, at 32, counts as dark.
  is_dark_mode = QApplication::palette().color(QPalette::Window).lightness() < 128;
  const auto c = DesignTokens::get_colors(is_dark_mode);

  setWindowTitle(t("Add Page Numbers"));
  setModal(true);
  setMinimumSize(600, 650);
  resize(650, 700);
  // Horizontal layouts below are mirrored by this: the first widget added stands at the right.
  setLayoutDirection(Qt::RightToLeft);
  // Tooltips swap the theme's text and surface colours, so they stand out against the dialog.
  setStyleSheet(QStringLiteral("QDialog { background-color: %1; font-family: %2; }"
                               "QToolTip { background-color: %3; color: %4; border: none; border-radius: 6px;"
                               " padding: 6px; font-size: 11px; }")
                    .arg(c["bg"], DesignTokens::FONT_FAMILY, c["text_primary"], c["surface"]));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* header = new QFrame(this);
  header->setObjectName("header");
  header->setStyleSheet(QStringLiteral("QFrame#header { background-color: %1; border-bottom: 1px solid %2; }")
                            .arg(c["surface"], c["border"]));
  auto* hl = new QVBoxLayout(header);
  hl->setContentsMargins(32, 24, 32, 24);
  hl->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("⚙️ ") + t("Add Page Numbers"), header);
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(
      QStringLiteral("font-size: 22px; font-weight: 700; color: %1;").arg(c["text_primary"]));
  auto* subtitle = new QLabel(t("Configure page numbering style and position"), header);
  subtitle->setAlignment(Qt::AlignCenter);
  subtitle->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(c["text_secondary"]));
  hl->addWidget(title);
  hl->addWidget(subtitle);
  root->addWidget(header);

  auto* content = new QWidget(this);
  content->setStyleSheet(QStringLiteral("background-color: %1;").arg(c["bg"]));
  auto* cl = new QVBoxLayout(content);
  cl->setContentsMargins(32, 24, 32, 24);
  cl->setSpacing(20);

  // Each make_card() call points this at the new card's layout, so rows added afterwards land in
  // the latest card.
  QVBoxLayout* body = nullptr;
  cl->addWidget(make_card(content, QStringLiteral("📍 ") + t("Number Position"), is_dark_mode, c, &body, 12));
  // Made without a parent; adding it to the layout gives it to the card, which then deletes it.
  auto* hint = new QLabel(t("Choose where to display page numbers:"));
  hint->setStyleSheet(
      QStringLiteral("font-size: 13px; color: %1; background: transparent;").arg(c["text_secondary"]));
  body->addWidget(hint);
  // The dialog is passed as parent so that the theme lookup succeeds during construction; the
  // layout moves the combo box into the card afterwards.
  position_combo = new ModernComboBox(this);
  position_combo->setFixedHeight(52);
  // These two loops must keep the row order of POSITION_MAP().
  for (const char* key : {"Bottom Right", "Bottom Center", "Bottom Left"})
    position_combo->addItem(QStringLiteral("⬇️ ") + t(key));
  for (const char* key : {"Top Right", "Top Center", "Top Left"})
    position_combo->addItem(QStringLiteral("⬆️ ") + t(key));
  // Bottom center, the same row get_results() falls back to.
  position_combo->setCurrentIndex(1);
  body->addWidget(position_combo);

  cl->addWidget(make_card(content, QStringLiteral("🔢 ") + t("Number Format"), is_dark_mode, c, &body, 16));
  const QString strong_label =
      QStringLiteral("font-size: 13px; font-weight: 600; color: %1; background: transparent;")
          .arg(c["text_primary"]);
  auto* style_label = new QLabel(t("Numbering Style:"));
  style_label->setStyleSheet(strong_label);
  body->addWidget(style_label);
  format_combo = new ModernComboBox(this);
  format_combo->setFixedHeight(52);
  // The place in this list is what get_results() returns as format_index: 0 for digits, 1 for
  // Hebrew, up to 6 for lower-case English. Inserting or moving an entry changes the meaning of
  // the later numbers.
  const std::pair<const char*, const char*> formats[] = {{"🔢 ", "Digits (1,2,3)"},
                                                         {"🇮🇱 ", "Hebrew (א,ב,ג)"},
                                                         {"🇸🇦 ", "Arabic (١,٢,٣)"},
                                                         {"🏛️ ", "Roman Upper (I,II,III)"},
                                                         {"🏛️ ", "Roman Lower (i,ii,iii)"},
                                                         {"🔤 ", "English Upper (A,B,C)"},
                                                         {"🔤 ", "English Lower (a,b,c)"}};
  // The keys hold non-ASCII characters, so they are decoded as UTF-8 before the translation
  // lookup.
  for (const auto& [emoji, key] : formats)
    format_combo->addItem(QString::fromUtf8(emoji) + t(QString::fromUtf8(key)));
  format_combo->setCurrentIndex(0);
  body->addWidget(format_combo);

  auto* strip = new QFrame(this);
  strip->setObjectName("strip");
  strip->setStyleSheet(
      QStringLiteral("QFrame#strip { background-color: %1; border-radius: 8px; border: 1px solid %2; }")
          .arg(c["bg"], c["border"]));
  auto* sl = new QHBoxLayout(strip);
  sl->setContentsMargins(16, 12, 16, 12);
  sl->setSpacing(20);
  const QLocale hebrew(QLocale::Hebrew, QLocale::Israel);
  auto* start_label = new QLabel(t("Start:"));
  start_label->setStyleSheet(strong_label);
  start_spin = new ModernSpinBox(this);
  // The first page number is at least 1, so zero and negative starts cannot be entered.
  start_spin->setRange(1, 9999);
  start_spin->setValue(1);
  start_spin->setFixedWidth(100);
  start_spin->setAlignment(Qt::AlignCenter);
  start_spin->setLocale(hebrew);
  auto* font_label = new QLabel(t("Font:"));
  font_label->setStyleSheet(strong_label);
  font_size_spin = new ModernSpinBox(this);
  // The range comes before the value, so an out-of-range default is pulled to the nearest end: 72
  // becomes 48 and 5 becomes 8.
  font_size_spin->setRange(8, 48);
  font_size_spin->setValue(default_font_size);
  font_size_spin->setFixedWidth(100);
  font_size_spin->setAlignment(Qt::AlignCenter);
  font_size_spin->setSuffix(t(" pt"));
  font_size_spin->setLocale(hebrew);
  sl->addWidget(start_label);
  sl->addWidget(start_spin);
  sl->addWidget(font_label);
  sl->addWidget(font_size_spin);
  sl->addStretch();
  body->addWidget(strip);
  root->addWidget(content, 1);

  auto* footer = new QFrame(this);
  footer->setObjectName("footer");
  footer->setStyleSheet(QStringLiteral("QFrame#footer { background-color: %1; border-top: 1px solid %2; }")
                            .arg(c["surface"], c["border"]));
  auto* fl = new QHBoxLayout(footer);
  fl->setContentsMargins(32, 20, 32, 20);
  fl->setSpacing(12);
  // In the mirrored layout this stretch fills the right side and pushes both buttons to the left.
  fl->addStretch();
  // Made without a parent, so they keep their light colours in a dark dialog.
  cancel_button = new ModernButton(QStringLiteral("✕ ") + t("Cancel"), nullptr, "ghost");
  cancel_button->setMinimumWidth(120);
  apply_button = new ModernButton(QStringLiteral("✓ ") + t("Apply"), nullptr, "success");
  apply_button->setMinimumWidth(120);
  // Adding the buttons to the layout makes the footer their owner, although they began without a
  // parent.
  fl->addWidget(cancel_button);
  fl->addWidget(apply_button);
  root->addWidget(footer);
  // Both buttons just close the dialog with a result code; the choices stay in the widgets until
  // get_results() reads them.
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply_button, &QPushButton::clicked, this, &QDialog::accept);
}

// Centres the dialog on the primary screen each time it is shown, so an earlier position is not
// kept. On a 1920 x 1080 screen a 650 x 700 dialog goes to x = 635, y = 190.
void PageNumberDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
}

// Reads the widgets as they stand and does not check whether the dialog was accepted; that is up
// to the caller. The dialog must still exist, so read before deleting it.
PageNumberResults PageNumberDialog::get_results() const {
  PageNumberResults r;
  const int index = position_combo->currentIndex();
  const auto& map = POSITION_MAP();
  // A combo box without a selection reports -1, which would index outside the list; row 1, bottom
  // center, stands in for it.
  const auto& pos = (index >= 0 && index < map.size()) ? map[index] : map[1];
  r.vertical = pos.first;
  r.horizontal = pos.second;
  r.format_index = format_combo->currentIndex();
  r.start_number = start_spin->value();
  r.font_size = font_size_spin->value();
  return r;
}

// Gives no value for a null dialog or when reading throws, so callers need one check for both. A
// value does not mean that the user pressed Apply, since a cancelled dialog can be read just the
// same.
std::optional<PageNumberResults> safe_get_page_number_results(const PageNumberDialog* dialog) {
  if (!dialog) return std::nullopt;
  try {
    return dialog->get_results();
  } catch (...) {
    return std::nullopt;
  }
}
