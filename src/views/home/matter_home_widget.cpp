/*
 * Builds the start page, with a card for continuing work, a row of actions and the lists of recent
 * cases and files, and turns clicks into signals; it opens no document itself. The constructor
 * makes the fixed widgets once, and the setters then replace the card's entry or a whole list of
 * rows. Texts come from the translator in retranslate_ui(), but a row's texts are made when its
 * list is filled, so a new language reaches them with the next fill. Colours come from one style
 * sheet that finds widgets by object name. Whether a file still exists is checked when it is shown
 * and again when it is clicked.
 */
#include "views/home/matter_home_widget.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/settings/theme_manager.h"
#include "core/ui/display_text.h"
#include "core/ui/style_builder.h"

namespace {

// The object name is what the style sheet in apply_theme() selects on. The button has no text
// until retranslate_ui() runs.
QPushButton* page_button(const char* object_name, int min_height, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QLatin1String(object_name));
  button->setMinimumHeight(min_height);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* page_label(const char* object_name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(object_name));
  return label;
}

// An absent text and an empty one count the same.
bool is_set(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// A document entry whose file is gone; a case entry opens its case whatever its last document.
bool names_missing_file(const sw::WorkContextEntry& entry) {
  return entry.kind != sw::WORK_CONTEXT_KIND_CASE && is_set(entry.document_path) &&
         !QFileInfo(*entry.document_path).isFile();
}

// The look of a marked entry comes from the page's style sheet, read again here.
void set_missing(QWidget* widget, bool missing) {
  // A widget never marked has no such property, which reads as false, so clearing it costs nothing
  // and the style is re-applied only on a real change.
  if (widget->property("missing").toBool() == missing) return;
  // The property goes first: Qt does not re-evaluate selectors such as [missing="true"] when a
  // property changes, so the unpolish and polish that follow make it take effect.
  widget->setProperty("missing", missing);
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

const QString kLabelSeparator = QStringLiteral("  ·  ");

}  // namespace

MatterHomeWidget::MatterHomeWidget(Translator translate, ThemeManager* theme_manager, QWidget* parent)
    : QWidget(parent), translate_(std::move(translate)), theme_manager_(theme_manager) {
  setObjectName(QStringLiteral("welcomeWidget"));
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground, true);
  // The sheet before the page's widgets: set after them, it would polish and lay out
  // every one of them at once, in each of the page's fonts, long before it is shown.
  apply_theme(style::colors_of(theme_manager_));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(32, 28, 32, 28);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the view, up to its maximum of 880, so with the horizontal
  // bar off long texts wrap instead of running out of reach.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("matterHomeContent"));
  content->setMaximumWidth(880);
  auto* layout = new QVBoxLayout(content);
  layout->setAlignment(Qt::AlignTop);
  layout->setContentsMargins(0, 0, 0, 24);
  layout->setSpacing(22);
  // The content must already have its layout at this call, or it may never become visible. The
  // scroll area takes ownership, which is why the content was made without a parent.
  scroll->setWidget(content);

  auto* heading = new QVBoxLayout;
  heading->setSpacing(6);
  welcome_title = page_label("matterBrand", content);
  welcome_title->setAlignment(Qt::AlignLeft);
  heading->addWidget(welcome_title);
  welcome_subtitle = page_label("matterSubtitle", content);
  welcome_subtitle->setWordWrap(true);
  welcome_subtitle->setAlignment(Qt::AlignLeft);
  heading->addWidget(welcome_subtitle);
  layout->addLayout(heading);

  continue_card = new QFrame(content);
  continue_card->setObjectName(QStringLiteral("matterContinueCard"));
  auto* card = new QVBoxLayout(continue_card);
  card->setContentsMargins(22, 20, 22, 20);
  card->setSpacing(10);
  continue_eyebrow = page_label("matterEyebrow", continue_card);
  card->addWidget(continue_eyebrow);
  continue_work_hint = page_label("matterContinueLabel", continue_card);
  continue_work_hint->setWordWrap(true);
  card->addWidget(continue_work_hint);
  continue_work_button = page_button("matterPrimaryButton", 48, continue_card);
  connect(continue_work_button, &QPushButton::clicked, this, [this] {
    // The file may have vanished since the card was filled, so it is looked for again at the
    // click. Case entries never count as missing and go on to continue_requested.
    if (continue_entry_ && names_missing_file(*continue_entry_)) {
      show_continue_entry();  // marked, though it was shown while the file was there
      emit missing_entry_requested(*continue_entry_);
      return;
    }
    emit continue_requested();
  });
  card->addWidget(continue_work_button, 0, Qt::AlignLeft);
  layout->addWidget(continue_card);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(12);
  open_center_button = page_button("matterPrimaryButton", 48, content);
  open_center_button->setMinimumWidth(200);
  // Signal to signal: the page only passes on the clicks of these three buttons.
  connect(open_center_button, &QPushButton::clicked, this, &MatterHomeWidget::open_case_requested);
  actions->addWidget(open_center_button);
  open_folder_button = page_button("matterSecondaryButton", 44, content);
  connect(open_folder_button, &QPushButton::clicked, this, &MatterHomeWidget::open_folder_requested);
  actions->addWidget(open_folder_button);
  open_pdf_button = page_button("matterSecondaryButton", 44, content);
  connect(open_pdf_button, &QPushButton::clicked, this, &MatterHomeWidget::open_pdf_requested);
  actions->addWidget(open_pdf_button);
  actions->addStretch(1);
  layout->addLayout(actions);

  work_recent_title = page_label("matterSectionTitle", content);
  layout->addWidget(work_recent_title);
  // The rows sit in a widget of their own so that an empty list can be hidden as a whole, together
  // with its title.
  work_recent_widget = new QWidget(content);
  work_recent_container = new QVBoxLayout(work_recent_widget);
  work_recent_container->setContentsMargins(0, 0, 0, 0);
  work_recent_container->setSpacing(6);
  layout->addWidget(work_recent_widget);

  recent_files_title = page_label("matterSectionTitle", content);
  layout->addWidget(recent_files_title);
  recent_files_buttons = new QWidget(content);
  recent_files_container = new QVBoxLayout(recent_files_buttons);
  recent_files_container->setContentsMargins(0, 0, 0, 0);
  recent_files_container->setSpacing(6);
  layout->addWidget(recent_files_buttons);
  layout->addStretch(1);

  workspace_welcome_card = new QFrame(content);
  workspace_welcome_card->hide();
  welcome_tip = new QLabel(content);
  welcome_tip->hide();
  home_recent_scroll = new QWidget(content);
  home_recent_scroll->hide();

  retranslate_ui();
  // Empty data hides the card and both lists until the owner of the page supplies entries. This
  // comes after every widget exists, since the setters touch titles, containers and layouts.
  set_continue_entry(std::nullopt);
  set_recent_cases({});
  set_recent_files({});
}

// The entry is kept because the click handler and retranslate_ui() need it again later.
void MatterHomeWidget::set_continue_entry(const std::optional<sw::WorkContextEntry>& entry) {
  continue_entry_ = entry;
  show_continue_entry();
}

// Rebuilds the card from continue_entry_ alone and asks the disk again, so it can be called at any
// time: for a new entry, a new language or a click on a file that has gone.
void MatterHomeWidget::show_continue_entry() {
  const std::optional<sw::WorkContextEntry>& entry = continue_entry_;
  if (!entry) {
    continue_card->hide();
    continue_work_hint->hide();
    continue_work_button->hide();
    return;
  }
  const bool missing = names_missing_file(*entry);
  // The tooltip takes the first that is set: the folder, then the document, then the bare label.
  QString tooltip = is_set(entry->folder_path)     ? *entry->folder_path
                    : is_set(entry->document_path) ? *entry->document_path
                                                   : entry->label;
  // The name keeps its own order, and the line reads (and aligns) in the window's direction.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Only the name is isolated, before the missing note is added, so the note stays outside the
  // isolate and follows the direction of the whole line set below.
  QString text = rtl ? ui_text::isolate_name(entry->label) : entry->label;
  if (missing) {
    text += QStringLiteral("  (") + t("Home recent file missing") + QLatin1Char(')');
    tooltip += QLatin1Char('\n') + t("Home recent file missing tip");
  }
  continue_work_hint->setText(rtl ? ui_text::read_as(text, Qt::RightToLeft) : text);
  continue_work_hint->setToolTip(tooltip);
  // Called with false as well, which takes the mark off when the file is back or another entry is
  // shown.
  set_missing(continue_work_hint, missing);
  continue_card->show();
  continue_work_hint->show();
  continue_work_button->show();
}

void MatterHomeWidget::clear_rows(QVBoxLayout* layout) {
  // takeAt(0) returns null once the layout is empty, which ends the loop.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A row can be cleared from inside the click of its own button, when a slot answers the
      // signal by refilling the list. Deleting it at once would destroy the button still sending;
      // deleteLater() waits for the event loop, and hide() takes the row off the page until then.
      w->hide();
      w->deleteLater();
    }
    // takeAt() hands the item over to the caller, and the item is separate from the widget it
    // held.
    delete item;
  }
}

// Makes one row, a wide button and a small remove button, still without a parent; the layout it is
// added to supplies one. An empty open leaves the main button unconnected for the caller to wire,
// whereas remove is always connected and must be callable.
QWidget* MatterHomeWidget::recent_row(const QString& label, const QString& tooltip,
                                      std::function<void()> open, std::function<void()> remove) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* main = new QPushButton(label, row);
  main->setObjectName(QStringLiteral("matterRecentButton"));
  main->setCursor(Qt::PointingHandCursor);
  main->setToolTip(tooltip);
  if (open) connect(main, &QPushButton::clicked, this, std::move(open));
  layout->addWidget(main, 1);
  auto* remove_button = new QToolButton(row);
  remove_button->setText(QStringLiteral("✕"));
  remove_button->setCursor(Qt::PointingHandCursor);
  remove_button->setAutoRaise(true);
  remove_button->setToolTip(t("Home remove recent tip"));
  // These colours are fixed, so apply_theme() does not change this button.
  remove_button->setStyleSheet(
      QStringLiteral("QToolButton { border: none; background: transparent; color: #8a94a6; font-size: 14px; "
                     "font-weight: 700;"
                     " padding: 4px 8px; border-radius: 6px; }"
                     "QToolButton:hover { background: rgba(180, 35, 24, 0.12); color: #b42318; }"));
  connect(remove_button, &QToolButton::clicked, this, std::move(remove));
  layout->addWidget(remove_button);
  return row;
}

void MatterHomeWidget::set_recent_cases(const QList<sw::WorkContextEntry>& entries) {
  clear_rows(work_recent_container);
  // The limit counts cases only, after the filter: any number of document entries ahead of a case
  // does not push it out. The order given is kept.
  QList<sw::WorkContextEntry> cases;
  for (const sw::WorkContextEntry& entry : entries)
    if (entry.kind == sw::WORK_CONTEXT_KIND_CASE && cases.size() < MAX_RECENT_CASES) cases << entry;
  work_recent_title->setVisible(!cases.isEmpty());
  work_recent_widget->setVisible(!cases.isEmpty());
  // Names keep their own order on a right-to-left page ("החלטה 12.03.2026.pdf").
  const bool rtl = isolates_names();
  // The lambdas copy the entry, because the list it comes from ends with this call while the row
  // lives on.
  for (const sw::WorkContextEntry& entry : cases)
    work_recent_container->addWidget(recent_row(
        rtl ? ui_text::isolate_name(entry.label) : entry.label,
        is_set(entry.folder_path) ? *entry.folder_path : entry.label,
        [this, entry] { emit entry_open_requested(entry); },
        [this, entry] { emit entry_remove_requested(entry); }));
}

// Judges the page's language by the direction of one translated heading, so no language code is
// needed. Either a right-to-left heading or a right-to-left window is enough.
bool MatterHomeWidget::isolates_names() const {
  // The window is right to left in every language: an English page needs the
  // isolate as much as a Hebrew one.
  return ui_text::reading_direction(t("Home recent files")) == Qt::RightToLeft ||
         layoutDirection() == Qt::RightToLeft;
}

// Returns one label for each path, in the same order, so callers can pair them by index. Names are
// compared without regard to case.
QStringList MatterHomeWidget::recent_file_labels(const QStringList& paths, bool isolate) {
  const auto shown = [isolate](const QString& name) { return isolate ? ui_text::isolate_name(name) : name; };
  const auto name_key = [](const QString& path) { return QFileInfo(path).fileName().toCaseFolded(); };
  const auto folder_name = [](const QString& path) { return QFileInfo(path).dir().dirName(); };
  QStringList labels;
  // Two files /a/2023/Lease.pdf and /a/2024/lease.pdf share a name, so their labels end in 2023
  // and 2024. With /x/2023/Lease.pdf and /y/2023/Lease.pdf the folder names match too, and each
  // label shows its full folder path.
  for (const QString& path : paths) {
    QString label = shown(QFileInfo(path).fileName());
    bool same_name = false;
    bool same_folder_name = false;
    for (const QString& other : paths) {
      // Skips the path itself, and with it an exact duplicate, which no folder could tell apart
      // anyway.
      if (other == path || name_key(other) != name_key(path)) continue;
      same_name = true;
      // One match is enough and stays set. For the same name in /x/A, /y/A and /z/B, the first two
      // show full paths and the third just B.
      same_folder_name = same_folder_name || folder_name(other) == folder_name(path);
    }
    if (same_name) {
      // The folder's name tells the two apart; when that is shared too, its whole path.
      const QString folder =
          same_folder_name ? QDir::toNativeSeparators(QFileInfo(path).absolutePath()) : folder_name(path);
      // A file directly under "/" has no folder name, and its label stays the bare name.
      if (!folder.isEmpty()) label += kLabelSeparator + shown(folder);
    }
    labels << label;
  }
  return labels;
}

// The text is built from the plain label, not from what the button shows now, so repeated clicks
// do not pile up notes.
void MatterHomeWidget::mark_recent_file_missing(QPushButton* button, const QString& label,
                                                const QString& path) {
  button->setText(label + QStringLiteral("  (") + t("Home recent file missing") + QLatin1Char(')'));
  button->setToolTip(path + QLatin1Char('\n') + t("Home recent file missing tip"));
  set_missing(button, true);
}

void MatterHomeWidget::set_recent_files(const QStringList& paths) {
  clear_rows(recent_files_container);
  // Keeps the first of equal paths, in the order given. A file that is already gone gets no row at
  // all, unlike the continue card, which shows its entry marked.
  QStringList shown;
  for (const QString& path : paths)
    if (!path.isEmpty() && QFileInfo(path).isFile() && !shown.contains(path) &&
        shown.size() < MAX_RECENT_FILES)
      shown << path;
  recent_files_title->setVisible(!shown.isEmpty());
  recent_files_buttons->setVisible(!shown.isEmpty());
  // Labels are made from the filtered list, so a path that was dropped cannot force a folder onto
  // a name now unique, and index i fits both lists.
  const QStringList labels = recent_file_labels(shown, isolates_names());
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const QString path = shown[i];
    const QString label = labels[i];
    // No open handler is passed, since the one below needs the button itself, which exists only
    // after the row is made.
    QWidget* row = recent_row(label, path, {}, [this, path] { emit file_remove_requested(path); });
    // The name must match the one set in recent_row(); the result is used without a null check.
    auto* button = row->findChild<QPushButton*>(QStringLiteral("matterRecentButton"));
    // The file may have gone since the page was filled: the row is marked, and
    // the window says so and offers to remove it.
    connect(button, &QPushButton::clicked, this, [this, button, label, path] {
      if (QFileInfo(path).isFile()) {
        emit file_open_requested(path);
        return;
      }
      // Marked before the signal, so the row already reads as missing while a directly connected
      // slot asks the user about it.
      mark_recent_file_missing(button, label, path);
      emit missing_file_requested(path);
    });
    recent_files_container->addWidget(row);
  }
}

void MatterHomeWidget::retranslate_ui(Translator translate) {
  // An empty translator keeps the current one, which is how the constructor calls this.
  if (translate) translate_ = std::move(translate);
  welcome_title->setText(t("Tolvan Docs"));
  // Has to be set before the title is aligned, because the alignment is read from this text.
  // AlignAbsolute then keeps Qt from swapping left and right in a right-to-left layout.
  welcome_subtitle->setText(t("Matter home subtitle"));
  // The product name is Latin in every language; it stands on the subtitle's side,
  // which a label takes from its text, not on the side of its own letters.
  welcome_title->setAlignment(Qt::AlignAbsolute |
                              (ui_text::reading_direction(welcome_subtitle->text()) == Qt::RightToLeft
                                   ? Qt::AlignRight
                                   : Qt::AlignLeft));
  continue_eyebrow->setText(t("Matter home continue eyebrow"));
  continue_work_button->setText(t("Home continue working"));
  open_center_button->setText(t("Open case"));
  open_folder_button->setText(t("Home open folder"));
  open_pdf_button->setText(t("Matter home open pdf"));
  work_recent_title->setText(t("Matter home recent cases"));
  recent_files_title->setText(t("Home recent files"));
  // The card's missing note and tooltip are translated too, so it is rebuilt.
  show_continue_entry();
}

// Replaces the whole sheet, so it can be called again for each change of theme. The selectors
// repeat the object names given elsewhere in this class, and a name changed in one place only
// loses its look without an error.
void MatterHomeWidget::apply_theme(const ThemeColors& colors) {
  setStyleSheet(style::build(
      QStringLiteral(
          "QWidget#welcomeWidget { background: @background; }"
          "QWidget#matterHomeContent { background: transparent; }"
          "QLabel { background: transparent; border: none; }"
          "QLabel#matterBrand { font-size: 28px; font-weight: 700; color: @primary; }"
          "QLabel#matterSubtitle { font-size: 15px; font-weight: 400; color: @text_secondary; }"
          "QFrame#matterContinueCard { background: @surface; border: 1px solid @border; border-radius: 14px; "
          "}"
          "QLabel#matterEyebrow { font-size: 11px; font-weight: 700; color: @text_secondary; }"
          "QLabel#matterContinueLabel { font-size: 20px; font-weight: 600; color: @text_primary; }"
          "QLabel#matterSectionTitle { font-size: 13px; font-weight: 700; color: @text_secondary; "
          "margin-top: 8px; }"
          "QPushButton#matterPrimaryButton { background: @primary; color: #ffffff; border: none; "
          "border-radius: 10px; padding: 12px 22px; font-size: 15px; font-weight: 600; }"
          "QPushButton#matterPrimaryButton:hover { background: @primary_hover; }"
          "QPushButton#matterSecondaryButton { background: @surface; color: @text_primary; border: 1px solid "
          "@border; border-radius: 10px; padding: 10px 18px; font-size: 14px; font-weight: 600; }"
          "QPushButton#matterSecondaryButton:hover { background: @background; }"
          "QPushButton#matterRecentButton { text-align: left; padding: 12px 14px; font-size: 14px; "
          "font-weight: 500; color: @text_primary; background: @surface; border: 1px solid @border; "
          "border-radius: 10px; }"
          "QPushButton#matterRecentButton:hover { border: 1px solid @primary; }"
          "QPushButton#matterRecentButton[missing=\"true\"] { color: @text_secondary; font-style: italic; }"
          "QLabel#matterContinueLabel[missing=\"true\"] { color: @text_secondary; }"),
      colors));
}
