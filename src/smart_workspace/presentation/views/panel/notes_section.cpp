/*
 * Lists a case's notes as one-line previews and turns what the user does into signals; nothing is
 * stored here. fill() keeps each note's id on its row, since the preview may be cut, and the row
 * menu sends out an id for deletion. Adding works as a short dialogue with whoever takes the
 * signal: the typed text is cleared after the request unless keep_typed() was called while it was
 * being handled.
 */
#include "smart_workspace/presentation/views/panel/notes_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "platform/guarded.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/panel/section_rows.h"

NotesSection::NotesSection(sw::Translator translator, QWidget* parent)
    : QWidget(parent), translator_(std::move(translator)) {
  QVBoxLayout* layout = section_rows::page_layout(this, 4, 6);
  notes_list = section_rows::make_list(QStringLiteral("wsList"), this);
  notes_empty = section_rows::make_empty_label(this);
  note_input = new QPlainTextEdit(this);
  note_input->setFixedHeight(56);
  note_add_btn = new QPushButton(this);
  note_add_btn->setObjectName(QStringLiteral("wsPrimaryAction"));
  auto* row = new QHBoxLayout();
  row->addWidget(note_add_btn);
  row->addStretch(1);
  layout->addWidget(notes_list, 1);
  layout->addWidget(notes_empty);
  layout->addWidget(note_input);
  layout->addLayout(row);
  retranslate();
  connect(note_add_btn, &QPushButton::clicked, this,
          [this] { platform::guarded("PANEL", [&] { _on_add_note(); }); });
  // The menu is built for the row under the pointer when it is asked for, so no row carries a menu
  // of its own.
  connect(notes_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    platform::guarded("PANEL", [&] {
      section_rows::show_row_menu(notes_list, pos, [this](int r) { return _build_row_menu(r); });
    });
  });
}

QString NotesSection::t(const QString& key) const { return sw::translated_text(translator_, key); }

void NotesSection::retranslate() {
  notes_empty->setText(t(QStringLiteral("No notes yet")));
  note_input->setPlaceholderText(t(QStringLiteral("Write a note...")));
  note_add_btn->setText(t(QStringLiteral("Add Note")));
}

void NotesSection::apply_palette(const ThemeColors& colors) {
  section_rows::apply_list_palette(notes_list, colors);
}

QString NotesSection::note_preview(const QString& content) {
  QString text = content;
  // The pair goes first: a Windows line end becomes one space, where the loop below would make two
  // of it.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  for (const QChar c : {QChar('\n'), QChar('\r'), QChar(0x2028), QChar(0x2029), QChar(0x0B), QChar(0x0C),
                        QChar(0x1C), QChar(0x1D), QChar(0x1E), QChar(0x85)})
    text.replace(c, QLatin1Char(' '));
  // Counted in characters, not UTF-16 units: an emoji is one character.
  const QList<uint> code_points = text.toUcs4();
  // The limit counts the dots as well: 90 characters stay whole, while 91 are cut to 87 plus
  // "...", which is 90 again.
  if (code_points.size() <= NOTE_PREVIEW_LIMIT) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()),
                           NOTE_PREVIEW_LIMIT - 3) +
         QStringLiteral("...");
}

void NotesSection::fill(const QList<sw::Note>& notes) {
  notes_list->setUpdatesEnabled(false);
  notes_list->clear();
  for (const sw::Note& note : notes) {
    auto* item = new QListWidgetItem(note_preview(note.content));
    item->setData(Qt::UserRole, note.note_id);
    notes_list->addItem(item);
  }
  notes_list->setUpdatesEnabled(true);
  section_rows::show_rows_or_empty(notes_list, notes_empty);
}

void NotesSection::clear(bool keep_typed) {
  notes_list->clear();
  // The box is left alone when the caller still needs the typed text; the rows go in either case.
  if (!keep_typed) note_input->clear();
  section_rows::show_rows_or_empty(notes_list, notes_empty);
}

void NotesSection::scroll_to_top() { notes_list->scrollToTop(); }

void NotesSection::_on_add_note() {
  // A note of nothing but spaces or line breaks is empty after trimming, so no request goes out
  // and the box stays as it is.
  const QString content = note_input->toPlainText().trimmed();
  if (content.isEmpty()) return;
  // Reset before the signal and read after it, so only a keep_typed() made during this request
  // counts. That needs the taker to run directly inside the emit; with a queued connection the box
  // would be cleared before the answer came. The exchange leaves the flag false for the next add.
  keep_typed_ = false;
  emit add_note_requested(content);
  if (!std::exchange(keep_typed_, false)) note_input->clear();
}

QMenu* NotesSection::_build_row_menu(int row) {
  return section_rows::build_row_menu(
      this, notes_list, row,
      {{QStringLiteral("Delete"), [this](const QString& id) { emit delete_note_requested(id); }}},
      [this](const QString& key) { return t(key); },
      [this] { emit status_requested(t(QStringLiteral("Select an item first"))); });
}
