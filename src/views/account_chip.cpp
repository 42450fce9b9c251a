/*
 * Draws the signed-in account as a small status bar button with a label, a tooltip and a round
 * one-letter icon. Identity, translator and colours are held as plain state, and each setter ends
 * in refresh(), which rebuilds text, tooltip and icon from all three. The e-mail takes precedence
 * over the name in both label and letter.
 */
#include "views/account_chip.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

AccountChip::AccountChip(Translate translate, QWidget* parent)
    : QToolButton(parent), translate_(std::move(translate)) {
  // Defaults for every colour used here; apply_theme merges over them, so a partial theme still
  // leaves each placeholder a value.
  colors_ = {{"surface", "#ffffff"},        {"border", "#d5dce5"},
             {"primary", "#123a56"},        {"text_primary", "#1a2332"},
             {"text_secondary", "#5a6a7a"}, {"overlay", "rgba(18, 58, 86, 0.08)"}};
  setObjectName(QStringLiteral("accountChip"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setAutoRaise(true);
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIconSize(QSize(16, 16));
  setFixedHeight(22);
  setMaximumWidth(220);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // The setters do not show the chip again; that is left to its owner.
  hide();
  // An empty map changes no colour, but sets the style sheet and draws the first label and icon.
  apply_theme({});
}

void AccountChip::set_translator(Translate translate) {
  translate_ = std::move(translate);
  refresh();
}

void AccountChip::set_identity(const QString& email, const QString& name) {
  email_ = email.trimmed();
  name_ = name.trimmed();
  refresh();
}

void AccountChip::apply_theme(const QMap<QString, QString>& colors) {
  for (auto it = colors.cbegin(); it != colors.cend(); ++it) colors_.insert(it.key(), it.value());
  setStyleSheet(QStringLiteral("QToolButton#accountChip { background: transparent; color: %1; "
                               "border: 1px solid transparent; border-radius: 11px; "
                               "padding: 0px 8px 0px 4px; font-size: 11px; font-weight: 600; }"
                               "QToolButton#accountChip:hover { background: %2; border-color: %3; }"
                               "QToolButton#accountChip::menu-indicator { image: none; width: 0px; }")
                    .arg(colors_.value("text_primary"), colors_.value("overlay"), colors_.value("border")));
  refresh();
}

void AccountChip::retranslate_ui() { refresh(); }

QString AccountChip::label_text() const {
  if (!email_.isEmpty()) return email_;
  if (!name_.isEmpty()) return name_;
  return t(QStringLiteral("👤 Account"));
}

QString AccountChip::tooltip_text() const {
  // Both lines appear just when they differ: a name that repeats the e-mail in other letter case
  // gives one line.
  if (!name_.isEmpty() && !email_.isEmpty() && name_.compare(email_, Qt::CaseInsensitive) != 0)
    return name_ + QLatin1Char('\n') + email_;
  if (!email_.isEmpty()) return email_;
  return t(QStringLiteral("Account chip tip"));
}

QString AccountChip::avatar_letter() const {
  const QString source = !email_.isEmpty() ? email_ : name_;
  if (source.isEmpty()) return QStringLiteral("?");
  // One whole character, also outside the basic plane.
  const int length = source.at(0).isHighSurrogate() && source.size() > 1 ? 2 : 1;
  return source.left(length).toUpper();
}

void AccountChip::refresh() {
  // Measured in the font the chip is drawn with: before its first polish the text
  // would load a font of its own, and its emoji cost a search for a font that has them.
  ensurePolished();
  // Eliding in the middle keeps the start of the address and the end of its domain readable.
  setText(QFontMetrics(font()).elidedText(label_text(), Qt::ElideMiddle, LABEL_WIDTH));
  setToolTip(tooltip_text());

  // Twice the 16 pixel icon size, so the letter stays sharp when scaled down.
  QPixmap avatar(32, 32);
  avatar.fill(Qt::transparent);
  QPainter painter(&avatar);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QColor primary(colors_.value("primary"));
  // QColor cannot parse every style sheet colour, such as an rgba() string, so the icon falls back
  // to the default primary.
  if (!primary.isValid()) primary = QColor(0x12, 0x3a, 0x56);
  QColor disc = primary;
  disc.setAlpha(40);
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(QRectF(1, 1, 30, 30));
  QFont letter_font = font();
  letter_font.setBold(true);
  letter_font.setPixelSize(15);
  painter.setFont(letter_font);
  painter.setPen(primary);
  painter.drawText(avatar.rect(), Qt::AlignCenter, avatar_letter());
  painter.end();
  setIcon(QIcon(avatar));
}
