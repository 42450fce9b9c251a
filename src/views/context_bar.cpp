/*
 * Builds a two-row strip once, then refills it whenever new state is bound. bind_context copies
 * the binding into members, picks the texts and tooltips, and works out from the labels whether
 * the bar has anything to show. retranslate_ui sends those stored members back through
 * bind_context, so a language change follows the same path as a new document. Clicks reach the
 * window through stored handlers that are read when the click comes, so they can be set or
 * replaced after construction. Theming is separate: apply_theme rebuilds the style sheet and
 * touches no text.
 */
#include "views/context_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/settings/theme_manager.h"
#include "core/ui/display_text.h"
#include "core/ui/style_builder.h"

namespace {

// An absent value and a blank one both become an empty string, so the code below needs just one
// isEmpty test for "nothing to show".
QString trimmed(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

QLabel* right_aligned_label(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

ContextBarWidget::ContextBarWidget(Translator translate, ThemeManager* theme_manager, QWidget* parent)
    : QWidget(parent), translate_(std::move(translate)), theme_manager_(theme_manager) {
  setObjectName(QStringLiteral("contextBar"));
  setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 8, 14, 8);
  layout->setSpacing(4);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  window_switch_button = new QPushButton(this);
  window_switch_button->setObjectName(QStringLiteral("contextBarWindowSwitch"));
  window_switch_button->setCursor(Qt::PointingHandCursor);
  window_switch_button->hide();
  // The handler is tested at click time because calling an empty std::function throws; until one
  // is set, a click does nothing.
  connect(window_switch_button, &QPushButton::clicked, this, [this] {
    if (window_switch_handler_) window_switch_handler_();
  });
  header->addWidget(window_switch_button, 0);
  case_label = right_aligned_label("contextBarCase", this);
  // Right whatever script the name is in: a label mirrors a plain right alignment
  // for a right-to-left text, and a Hebrew name would stand at the far left.
  case_label->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
  case_label->setWordWrap(true);
  // The stretch gives the label the rest of the row, which leaves a long case name room to wrap
  // beside the button.
  header->addWidget(case_label, 1);
  layout->addLayout(header);

  auto* details = new QHBoxLayout;
  details->setSpacing(8);
  details->setContentsMargins(0, 0, 0, 0);
  details->addStretch(1);
  details_label = right_aligned_label("contextBarDetails", this);
  details->addWidget(details_label);
  document_label = right_aligned_label("contextBarDocument", this);
  details->addWidget(document_label);
  open_file_button = new QToolButton(this);
  open_file_button->setObjectName(QStringLiteral("contextBarOpenFile"));
  open_file_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  open_file_button->setIconSize(QSize(26, 26));
  open_file_button->setFixedSize(36, 36);
  open_file_button->setCursor(Qt::PointingHandCursor);
  open_file_button->setAutoRaise(false);
  connect(open_file_button, &QToolButton::clicked, this, [this] {
    if (open_file_handler_) open_file_handler_();
  });
  details->addWidget(open_file_button);
  layout->addLayout(details);

  // The style sheet finds its targets by the object names given above, so renaming one of them
  // drops its styling without an error.
  apply_theme(style::colors_of(theme_manager_));
  hide();
}

// Replaces the whole state rather than merging into it: a field left out of the binding clears
// what the previous one showed.
void ContextBarWidget::bind_context(const Binding& binding) {
  case_name_ = trimmed(binding.case_name);
  case_folder_ = trimmed(binding.case_folder);
  document_name_ = trimmed(binding.document_name);
  // Negative numbers are raised to 0, so an unknown page count given as -1 hides the position just
  // as 0 does.
  page_ = std::max(binding.page, 0);
  page_count_ = std::max(binding.page_count, 0);
  standalone_ = binding.standalone;
  client_summary_ = trimmed(binding.client_summary);

  // A case name wins even when the binding is marked standalone. The "unclassified" text needs
  // both the standalone mark and a document name; with neither case the label is hidden.
  if (!case_name_.isEmpty()) {
    case_label->setText(case_name_);
    case_label->setToolTip(case_folder_.isEmpty() ? case_name_ : case_folder_);
    case_label->show();
  } else if (standalone_ && !document_name_.isEmpty()) {
    case_label->setText(t("Context bar unclassified"));
    case_label->setToolTip(document_name_);
    case_label->show();
  } else {
    case_label->clear();
    case_label->setToolTip(QString());
    case_label->hide();
  }

  if (!document_name_.isEmpty()) {
    // In a right-to-left interface or bar (the window's, in every language) the name
    // keeps its own order ("החלטה 10.12.pdf").
    const bool rtl = ui_text::reading_direction(t("Context bar unclassified")) == Qt::RightToLeft ||
                     document_label->layoutDirection() == Qt::RightToLeft;
    document_label->setText(rtl ? ui_text::isolate_name(document_name_) : document_name_);
    document_label->setToolTip(document_name_);
    document_label->show();
    open_file_button->setToolTip(t("Open File tip"));
    open_file_button->show();
  } else {
    document_label->clear();
    document_label->hide();
    open_file_button->hide();
  }

  QStringList parts;
  if (!client_summary_.isEmpty()) parts << client_summary_;
  // The stored page counts from 0 and the shown one from 1: page 0 of 12 fills the marks with 1
  // and 12. A count of 0 leaves the position out.
  if (page_count_ > 0)
    parts << t("Context bar page")
                 .replace(QStringLiteral("{page}"), QString::number(page_ + 1))
                 .replace(QStringLiteral("{total}"), QString::number(page_count_));
  if (parts.isEmpty()) {
    details_label->clear();
    details_label->hide();
  } else {
    details_label->setText(parts.join(QStringLiteral("  ·  ")));
    details_label->show();
  }

  // isHidden: the labels' own flags, whether or not the bar itself is shown yet.
  const bool anything = !case_label->isHidden() || !document_label->isHidden() || !details_label->isHidden();
  // The binding can hide a bar that has content, but it cannot force an empty one onto the screen.
  setVisible(anything && binding.visible);
}

// When hiding, the label and tooltip arguments are ignored and the button keeps its old texts
// until it is next shown.
void ContextBarWidget::update_window_switcher(bool visible, const QString& label, const QString& tooltip) {
  if (!visible) {
    window_switch_button->hide();
    return;
  }
  window_switch_button->setText(label);
  window_switch_button->setToolTip(tooltip);
  window_switch_button->show();
}

void ContextBarWidget::set_open_file_icon(const QIcon& icon) { open_file_button->setIcon(icon); }

// Looks up the translated texts again by rebinding the stored state. The client summary, the
// switch button's texts and the icon were supplied from outside and are not translated here. A bar
// that was hidden stays hidden.
void ContextBarWidget::retranslate_ui() {
  Binding again;
  again.case_name = case_name_;
  again.case_folder = case_folder_;
  again.document_name = document_name_;
  again.page = page_;
  again.page_count = page_count_;
  again.visible = !isHidden();  // its own flag: shown even while the window is not on screen yet
  again.standalone = standalone_;
  again.client_summary = client_summary_;
  bind_context(again);
}

void ContextBarWidget::apply_theme(const ThemeColors& c) {
  const auto value = [&](const char* key) { return c.value(QLatin1String(key)); };
  // An empty or absent theme colour falls back to the built-in blue, which also stands in for
  // "primary" below; the switch button then has the same background with and without the pointer
  // over it.
  const QString case_blue = value("primary_dark").isEmpty() ? QString(CASE_BLUE) : value("primary_dark");
  // First non-empty value wins: secondary text colour, then primary text colour, then a fixed
  // grey.
  QString details = value("text_secondary");
  if (details.isEmpty()) details = value("text_primary");
  if (details.isEmpty()) details = QStringLiteral("#5a6a7a");
  // Held without a unit, since "px" is appended below: "10" becomes "10px".
  const QString radius = c.contains("radius") ? value("radius") : QStringLiteral("10");
  const QString primary = value("primary").isEmpty() ? case_blue : value("primary");

  // The four values worked out above are passed beside the palette; @surface and @border get no
  // fallback here.
  setStyleSheet(style::build(
      QStringLiteral(
          "QWidget#contextBar { background: @surface; border: 1px solid @border; border-top: 2px solid "
          "@case_blue; border-radius: @radius_px; }"
          "QLabel#contextBarCase { color: @case_blue; font-size: 16px; font-weight: 700; background: "
          "transparent; border: none; padding: 0; }"
          "QLabel#contextBarDocument { color: @case_blue; font-size: 13px; font-weight: 700; background: "
          "transparent; border: none; padding: 0 2px; }"
          "QLabel#contextBarDetails { color: @details; font-size: 12px; font-weight: 500; background: "
          "transparent; border: none; padding: 0; }"
          "QToolButton#contextBarOpenFile { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
          "#ffffff, stop:1 #e8f3fb); border: 1px solid #7eb6d9; border-radius: 10px; padding: 2px; }"
          "QToolButton#contextBarOpenFile:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
          "#ffffff, stop:1 #d4ebf8); border: 1px solid @primary; }"
          "QToolButton#contextBarOpenFile:pressed { background: #c5e0f2; }"
          "QPushButton#contextBarWindowSwitch { color: #ffffff; background: @case_blue; border: 1px solid "
          "@case_blue; border-radius: 8px; padding: 6px 12px; font-size: 12px; font-weight: 700; min-height: "
          "28px; }"
          "QPushButton#contextBarWindowSwitch:hover { background: @primary; border: 1px solid @primary; }"),
      c,
      {{QStringLiteral("case_blue"), case_blue},
       {QStringLiteral("radius_px"), radius + QStringLiteral("px")},
       {QStringLiteral("details"), details},
       {QStringLiteral("primary"), primary}}));
}
