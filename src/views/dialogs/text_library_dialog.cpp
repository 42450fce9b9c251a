/*
 * Builds two tabs of text rows from the dialog's own lists and rebuilds both after an add or
 * delete. The row buttons and the input line lead to use_text(), delete_text() and add_text(). The
 * latter two change the lists first, then emit texts_changed, then refill, so a receiver reads the
 * new state through the getters. Using a text emits it and closes the dialog.
 */
#include "views/dialogs/text_library_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/ui/style_builder.h"

TextLibraryDialog::TextLibraryDialog(std::function<QString(const QString&)> translator,
                                     const QStringList& saved_texts, const QStringList& recent_texts,
                                     const QStringList& protected_texts, const ThemeColors* theme_colors,
                                     QWidget* parent)
    : QDialog(parent),
      translator_(std::move(translator)),
      saved_(saved_texts),
      recent_(recent_texts),
      protected_(protected_texts) {
  setWindowTitle(t("Text library title"));
  setModal(true);
  setMinimumSize(520, 460);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->setSpacing(12);
  auto* subtitle = new QLabel(t("Text library subtitle"));
  subtitle->setObjectName("textLibrarySubtitle");
  subtitle->setWordWrap(true);
  layout->addWidget(subtitle);
  auto* tabs = new QTabWidget;
  // Takes the list pointer by reference because it fills in saved_list_ or recent_list_; both have
  // to be set before refill() runs.
  auto make_tab = [&](const QString& key, QVBoxLayout*& list) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // Lets the holder follow the width of the scroll area, so long texts wrap instead of needing a
    // horizontal scroll bar.
    area->setWidgetResizable(true);
    auto* holder = new QWidget;
    list = new QVBoxLayout(holder);
    list->setSpacing(8);
    area->setWidget(holder);
    tabs->addTab(area, t(key));
  };
  make_tab("Text library saved tab", saved_list_);
  make_tab("Text library recent tab", recent_list_);
  layout->addWidget(tabs, 1);
  auto* add_row = new QHBoxLayout;
  input_ = new QLineEdit;
  input_->setPlaceholderText(t("Text library add placeholder"));
  auto* add_button = new QPushButton(t("Text library add button"));
  add_button->setObjectName("textLibraryPrimary");
  connect(add_button, &QPushButton::clicked, this, [this] { add_text(input_->text()); });
  add_row->addWidget(input_, 1);
  add_row->addWidget(add_button);
  layout->addLayout(add_row);
  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  auto* close = new QPushButton(t("Close"));
  // Closing undoes nothing: adds and deletes were already announced through texts_changed when
  // they happened.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  footer->addWidget(close);
  layout->addLayout(footer);
  refill();
  apply_theme(theme_colors ? *theme_colors : ThemeManager::LIGHT_THEME());
}

// Clears the layout and builds it anew. A negative limit means no limit. The limit counts list
// positions, not visible rows: with limit 20 and two blank entries among the first 20, 18 rows
// appear.
void TextLibraryDialog::fill_tab(QVBoxLayout* list, const QStringList& texts, const QString& empty_key, int limit) {
  while (QLayoutItem* item = list->takeAt(0)) {
    // Deleting a layout item does not delete its widget, so both are released. The widget has to
    // wait for deleteLater(), because the clicked Delete button may sit in this very row and still
    // be sending its signal. The trailing stretch has no widget.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  int shown = 0;
  for (int i = 0; i < texts.size() && (limit < 0 || i < limit); ++i) {
    const QString text = texts[i].trimmed();
    if (text.isEmpty()) continue;
    ++shown;
    auto* row = new QFrame;
    row->setObjectName("textLibraryRow");
    auto* h = new QHBoxLayout(row);
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);  // a saved text is never markup
    label->setObjectName("textLibraryRowText");
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(label, 1);
    auto* use = new QPushButton(t("Text library use"));
    use->setObjectName("textLibraryPrimary");
    // The text is captured by value, so the button keeps its own copy whatever happens to the
    // lists.
    connect(use, &QPushButton::clicked, this, [this, text] { use_text(text); });
    h->addWidget(use);
    // Protected texts can be used but get no Delete button.
    if (!protected_.contains(text)) {
      auto* del = new QPushButton(t("Text library delete"));
      del->setObjectName("textLibraryDanger");
      connect(del, &QPushButton::clicked, this, [this, text] { delete_text(text); });
      h->addWidget(del);
    }
    list->addWidget(row);
  }
  // Also reached when the list has entries but those looked at are all blank.
  if (shown == 0) {
    auto* empty = new QLabel(t(empty_key));
    empty->setObjectName("textLibraryEmpty");
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    list->addWidget(empty);
  }
  // Takes up the spare height so that a few rows stay together at the top.
  list->addStretch(1);
}

void TextLibraryDialog::refill() {
  fill_tab(saved_list_, saved_, "Text library saved empty", -1);
  fill_tab(recent_list_, recent_, "Text library recent empty", MAX_RECENT_SHOWN);
}

// Emitted before accept(), so a directly connected receiver has handled the text before the dialog
// closes.
void TextLibraryDialog::use_text(const QString& text) {
  emit insert_requested(text);
  accept();
}

// A text may be in both lists, so it is taken out of each; otherwise it would still show on the
// other tab.
void TextLibraryDialog::delete_text(const QString& text) {
  saved_.removeAll(text);
  recent_.removeAll(text);
  emit texts_changed();
  refill();
}

// New texts go to the front: adding "C" to A, B gives C, A, B. A text already saved, such as " B "
// after trimming, is neither repeated nor moved, yet the input is still cleared and the signal
// sent. Blank input changes nothing.
void TextLibraryDialog::add_text(const QString& raw) {
  const QString text = raw.trimmed();
  if (text.isEmpty()) return;
  if (!saved_.contains(text)) saved_.prepend(text);
  input_->clear();
  emit texts_changed();
  refill();
}

// The sheet is set on the dialog, so rows created by later refills pick it up without another
// call. Its selectors depend on the object names given in the constructor and in fill_tab();
// rename them together.
void TextLibraryDialog::apply_theme(const ThemeColors& colors) {
  setStyleSheet(style::build(
      QStringLiteral(
          "TextLibraryDialog { background: @surface; }"
          "QLabel#textLibrarySubtitle { color: @text_secondary; font-size: 13px; }"
          "QLabel#textLibraryEmpty { color: @text_secondary; font-size: 13px; font-style: italic; padding: "
          "24px; }"
          "QTabWidget::pane { border: 1px solid @border; border-radius: 10px; background: @background; }"
          "QTabBar::tab { background: @surface; border-top-left-radius: 8px; border-top-right-radius: 8px; "
          "padding: 6px 14px; }"
          "QTabBar::tab:selected { background: @background; color: @primary; }"
          "QFrame#textLibraryRow { background: @surface; border: 1px solid @border; border-radius: 10px; }"
          "QLabel#textLibraryRowText { color: @text_primary; font-size: 14px; font-weight: 600; border: "
          "none; }"
          "QLineEdit { border: 1px solid @border; border-radius: 8px; padding: 6px; }"
          "QPushButton#textLibraryPrimary { background: @primary; color: white; border-radius: 8px; "
          "font-weight: 600; padding: 6px 12px; }"
          "QPushButton#textLibraryDanger { background: white; color: @danger; border: 1px solid @danger; "
          "border-radius: 8px; padding: 6px 12px; }"
          "QPushButton#textLibraryDanger:hover { background: @danger; color: white; }"),
      colors));
}
