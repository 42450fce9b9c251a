/*
 * Shows a short summary made of a status line and a clickable strip for the next deadline, and
 * hides itself when it has neither. bind() fills both and keeps the strip's title and tail, so the
 * text can be fitted again without the model when the strip is resized or shown or the theme
 * changes. Colours arrive separately through apply_theme(), and the two calls may come in either
 * order: the urgency style waits for the first theme, and a later theme is applied to the urgency
 * last bound.
 */
#include "smart_workspace/presentation/views/panel/workspace_overview_widget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ui/display_text.h"
#include "core/ui/style_builder.h"
#include "smart_workspace/presentation/translated_text.h"

namespace {

// An empty value counts as missing, so the style sheets built from these do not get a blank colour
// or radius.
QString value_or(const ThemeColors& colors, const QString& key, const QString& fallback) {
  const QString v = colors.value(key);
  return v.isEmpty() ? fallback : v;
}

QString muted_surface(const ThemeColors& colors) {
  return value_or(colors, QStringLiteral("surface_muted"),
                  style::color(colors, QStringLiteral("background")));
}

}  // namespace

// Until bind() brings a translator, a key stands for its own text.
WorkspaceOverviewWidget::WorkspaceOverviewWidget(QWidget* parent)
    : QFrame(parent), translator_([](const QString& key) { return key; }) {
  setObjectName(QStringLiteral("wsOverviewPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(4);
  strip = new QPushButton(this);
  strip->setObjectName(QStringLiteral("wsOverviewDeadlineStrip"));
  strip->setCursor(Qt::PointingHandCursor);
  strip->setFlat(false);
  // A long deadline title is cut rather than widening the rail.
  strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // The strip's width is settled by the layout, after the text is set, so its own resize and show
  // events have to start the fitting.
  strip->installEventFilter(this);
  status_label = new QLabel(this);
  status_label->setObjectName(QStringLiteral("wsOverviewStatus"));
  status_label->setWordWrap(true);
  layout->addWidget(strip);
  layout->addWidget(status_label);
  connect(strip, &QPushButton::clicked, this, &WorkspaceOverviewWidget::clicked);
  status_label->hide();
  strip->hide();
  hide();
}

void WorkspaceOverviewWidget::_fit_strip_text() {
  const QString line = t(QStringLiteral("WS overview next deadline"));
  // The line reads in its language's direction inside the right-to-left window; a
  // title in the other direction is kept apart, so it does not carry the count along.
  const Qt::LayoutDirection direction =
      strip_tail_.isEmpty() ? ui_text::reading_direction(strip_title_) : ui_text::reading_direction(line);
  // Without a tail the strip shows the bare title, so the title's own direction counts; with one,
  // the translated line around it decides.
  strip->setLayoutDirection(direction);
  // Used for the whole title and again for the cut one, so both get the same isolation and the
  // same tail.
  const auto text_with = [this, &line, direction](const QString& title) {
    if (strip_tail_.isEmpty()) return title;
    const bool other_direction = ui_text::reading_direction(title) != direction;
    return QString(line)
        .replace(QStringLiteral("{title}"), other_direction ? ui_text::isolate_name(title) : title)
        .replace(QStringLiteral("{remaining}"), strip_tail_);
  };
  QString text = text_with(strip_title_);
  // Polishing applies the style sheet's font; measuring before it could use the wrong widths.
  strip->ensurePolished();
  const QFontMetrics metrics = strip->fontMetrics();
  // Padding 10 on each side and the borders (3 px at the start). The width is the
  // rail's once the strip is on screen in it; a window of its own fits its text.
  const int room = strip->width() - 2 * 10 - 4 - 4;
  // The whole excess is taken from the title, so the remaining time stays readable. A 240 px strip
  // has 240 - 20 - 8 = 212 px of room; a line of 260 px is 48 px too long, so a title of 150 px is
  // cut to 102 px. A title narrower than the excess is held at 0.
  const int excess = metrics.horizontalAdvance(text) - room;
  if (strip->isVisible() && !isWindow() && excess > 0 && !strip_title_.isEmpty())
    text = text_with(metrics.elidedText(strip_title_, Qt::ElideRight,
                                        std::max(0, metrics.horizontalAdvance(strip_title_) - excess)));
  // setText() can ask for a new layout, and this method runs from resize events, so an unchanged
  // text is not set again.
  if (strip->text() != text) strip->setText(text);
}

bool WorkspaceOverviewWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == strip && (event->type() == QEvent::Resize || event->type() == QEvent::Show) &&
      !strip_title_.isEmpty())
    _fit_strip_text();
  // The strip is only watched: the event goes on to it after the fitting.
  return QFrame::eventFilter(watched, event);
}

QString WorkspaceOverviewWidget::t(const QString& key) const { return sw::translated_text(translator_, key); }

void WorkspaceOverviewWidget::bind(const sw::Translator& translator, const sw::OverviewModel& model) {
  translator_ = translator;
  // A given status wins over show_no_status; with neither, the line is emptied and hidden.
  if (model.status_label) {
    status_label->setText(
        t(QStringLiteral("WS overview status")).replace(QStringLiteral("{status}"), *model.status_label));
    status_label->show();
  } else if (model.show_no_status) {
    status_label->setText(t(QStringLiteral("WS overview no status")));
    status_label->show();
  } else {
    status_label->clear();
    status_label->hide();
  }
  if (model.next_deadline_title) {
    urgency_ = model.next_deadline_urgency;
    const QString title = *model.next_deadline_title;
    // The remaining time is preferred, and the due text stands in when it is absent or empty. If
    // both are empty, the tail is too and the strip shows the title alone.
    QString tail = model.next_deadline_remaining.value_or(QString());
    if (tail.isEmpty()) tail = model.next_deadline_due_text.value_or(QString());
    // Stored before strip->show(), because showing can send the Show event at once and the event
    // filter then fits whatever title and tail are held here.
    strip_title_ = title;
    strip_tail_ = tail;
    strip->setToolTip(t(QStringLiteral("WS section deadlines")));
    strip->show();
  } else {
    urgency_.reset();
    // An empty title also stops the event filter and apply_theme() from fitting a strip that has
    // nothing to show.
    strip_title_.clear();
    strip_tail_.clear();
    strip->setText(QString());
    strip->hide();
  }
  // Judged by the children's own hidden flags: the widget itself may still be hidden.
  setVisible(!status_label->isHidden() || !strip->isHidden());
  // The style comes before the fitting, which measures with the font the style sets.
  _apply_urgency_style();
  if (!strip_title_.isEmpty()) _fit_strip_text();
}

// The translator and the colours are kept, so the next bind() is styled without a new theme.
void WorkspaceOverviewWidget::clear() {
  status_label->clear();
  status_label->hide();
  strip_title_.clear();
  strip_tail_.clear();
  strip->setText(QString());
  strip->hide();
  urgency_.reset();
  hide();
}

void WorkspaceOverviewWidget::apply_theme(const ThemeColors& colors) {
  // Kept because a later bind() may change the urgency and has to restyle the strip without being
  // given the colours.
  colors_ = colors;
  const QString radius = value_or(colors, QStringLiteral("radius_sm"), QStringLiteral("8"));
  const QString muted = muted_surface(colors);
  const QString text = style::color(colors, QStringLiteral("text_primary"));
  const QString border = style::color(colors, QStringLiteral("border"));
  const QString primary = style::color(colors, QStringLiteral("primary"));
  // The values go in through one arg() call, so a percent sign inside one of them is not taken for
  // a place marker.
  setStyleSheet(
      QStringLiteral("QFrame#wsOverviewPanel { background: transparent; }"
                     "QLabel#wsOverviewStatus { color: %1; background: %2; border: 1px solid %3;"
                     " border-radius: %4px; padding: 4px 8px; font-size: 11px; font-weight: 600; }"
                     "QPushButton#wsOverviewDeadlineStrip { text-align: left; padding: 8px 10px;"
                     " border-radius: %4px; font-size: 12px; font-weight: 700; border: 1px solid %3;"
                     " background: %2; color: %1; }"
                     "QPushButton#wsOverviewDeadlineStrip:hover { border-color: %5; }")
          .arg(text, muted, border, radius, primary));
  // The strip has a style sheet of its own that wins over the panel's, so it has to be rebuilt for
  // the new colours as well.
  _apply_urgency_style();
  if (!strip_title_.isEmpty()) _fit_strip_text();
}

// Gives the accent and the background tint. Overdue and today share the danger colour and differ
// in the tint's strength, 0.14 against 0.10; tomorrow takes the warning colour.
std::pair<QString, QString> WorkspaceOverviewWidget::urgency_colors(const std::optional<QString>& urgency,
                                                                    const ThemeColors& colors) {
  const QString warning = value_or(colors, QStringLiteral("warning"), QStringLiteral("#c49214"));
  const QString danger = value_or(colors, QStringLiteral("danger"), QStringLiteral("#b4232e"));
  const QString u = urgency.value_or(QString());
  if (u == QLatin1String("overdue")) return {danger, QStringLiteral("rgba(180, 35, 46, 0.14)")};
  if (u == QLatin1String("today")) return {danger, QStringLiteral("rgba(180, 35, 46, 0.10)")};
  if (u == QLatin1String("tomorrow")) return {warning, QStringLiteral("rgba(196, 146, 20, 0.12)")};
  // No urgency, or a word not matched above, ends here with the neutral primary colour.
  return {style::color(colors, QStringLiteral("primary")),
          value_or(colors, QStringLiteral("overlay"), QStringLiteral("rgba(27, 74, 110, 0.08)"))};
}

void WorkspaceOverviewWidget::_apply_urgency_style() {
  if (!colors_) return;  // unstyled until the first theme
  const auto [accent, background] = urgency_colors(urgency_, *colors_);
  const QString radius = value_or(*colors_, QStringLiteral("radius_sm"), QStringLiteral("8"));
  // The accent colours the border, with a wider left edge as the urgency mark, while the text
  // keeps the theme's primary text colour.
  strip->setStyleSheet(
      QStringLiteral("QPushButton { text-align: left; padding: 8px 10px; border-radius: %1px;"
                     " font-size: 12px; font-weight: 700; border: 1px solid %2;"
                     " border-left: 3px solid %2; background: %3; color: %4; }"
                     "QPushButton:hover { border-color: %2; }")
          .arg(radius, accent, background, style::color(*colors_, QStringLiteral("text_primary"))));
}
