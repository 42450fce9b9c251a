// The case panel's Tags section.
#include "smart_workspace/presentation/views/panel/tags_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "core/ui/style_builder.h"
#include "platform/guarded.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/panel/section_rows.h"

namespace {

// The tag's page number is kept beside its id, which sits under Qt::UserRole.
constexpr int kTagPageRole = Qt::UserRole + 1;

}  // namespace

TagsSection::TagsSection(sw::Translator translator, QWidget* parent)
    : QWidget(parent), translator_(std::move(translator)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(6);
  page_label_ = new QLabel(this);
  page_label_->setObjectName(QStringLiteral("wsHint"));
  page_label_->setWordWrap(true);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("wsList"));
  list_->setSpacing(0);
  list_->setUniformItemSizes(true);
  // The list emits customContextMenuRequested only under this policy, and the row menu below hangs
  // on that signal.
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  empty_ = new QLabel(this);
  empty_->setObjectName(QStringLiteral("wsEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setText(t(QStringLiteral("No tags yet")));
  auto* row = new QHBoxLayout();
  input_ = new QLineEdit(this);
  input_->setPlaceholderText(t(QStringLiteral("New tag...")));
  add_btn_ = new QPushButton(t(QStringLiteral("Add")), this);
  row->addWidget(input_, 1);
  row->addWidget(add_btn_);
  goto_btn_ = new QPushButton(t(QStringLiteral("WS tag go to page")), this);
  goto_btn_->setObjectName(QStringLiteral("wsSecondaryAction"));
  layout->addWidget(page_label_);
  layout->addWidget(list_, 1);
  layout->addWidget(empty_);
  layout->addLayout(row);
  layout->addWidget(goto_btn_);
  // Both calls read widgets made above, so they come after them. The list has no rows yet, so the
  // section opens with the empty label showing.
  _update_page_label();
  _update_empty_state();
  connect(input_, &QLineEdit::returnPressed, this,
          [this] { platform::guarded("PANEL", [&] { _on_add_tag(); }); });
  connect(add_btn_, &QPushButton::clicked, this,
          [this] { platform::guarded("PANEL", [&] { _on_add_tag(); }); });
  // The id is read from the item the signal hands over, so this path does not go through the
  // current row as the button and the menu do.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    const QString id = item ? item->data(Qt::UserRole).toString() : QString();
    if (!id.isEmpty()) emit navigate_tag_requested(id);
  });
  connect(goto_btn_, &QPushButton::clicked, this, [this] {
    platform::guarded("PANEL", [&] { _act_on_selected(&TagsSection::navigate_tag_requested); });
  });
  connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    platform::guarded("PANEL", [&] {
      QListWidgetItem* item = list_->itemAt(position);
      if (!item) return;  // beside the rows: no menu
      QMenu* menu = _build_row_menu(list_->row(item));
      if (!menu) return;
      // exec() returns once the menu has closed, and a chosen action has run by then. The menu is
      // a child of the section, so without deleteLater() one more would stay alive after each
      // right-click.
      menu->exec(list_->viewport()->mapToGlobal(position));
      menu->deleteLater();
    });
  });
}

QString TagsSection::t(const QString& key) const { return sw::translated_text(translator_, key); }

void TagsSection::show_tags(const QList<sw::Tag>& tags) {
  // Redrawn with every layout of the pages: the chosen row stays chosen.
  const QString chosen =
      list_->currentItem() ? list_->currentItem()->data(Qt::UserRole).toString() : QString();
  // Painting is held back while the rows are rebuilt, so the half-filled list is not drawn.
  list_->setUpdatesEnabled(false);
  list_->clear();
  for (const sw::Tag& tag : tags) {
    auto* item = new QListWidgetItem(tag_row_text(tag));
    item->setData(Qt::UserRole, tag.tag_id);
    item->setData(kTagPageRole, tag.page_number);
    list_->addItem(item);
  }
  list_->setUpdatesEnabled(true);
  // The choice is found again by tag id, since rows may have moved: a tag chosen in row 2 that now
  // comes first makes row 0 current. Without an earlier choice the loop does not run.
  for (int row = 0; !chosen.isEmpty() && row < list_->count(); ++row)
    if (list_->item(row)->data(Qt::UserRole).toString() == chosen) list_->setCurrentRow(row);
  _update_empty_state();
  emit tags_shown(tags);
}

// Unlike show_tags(), this emits no tags_shown.
void TagsSection::clear(bool keep_typed) {
  list_->clear();
  if (!keep_typed) input_->clear();
  _update_empty_state();
}

void TagsSection::scroll_to_top() { list_->scrollToTop(); }

void TagsSection::set_current_page_number(int page_number) {
  // Pages count from 1, so 0 or a negative number is held at 1.
  current_page_number_ = std::max(page_number, 1);
  _update_page_label();
}

// The translation decides where the name and page go: with "{name} ({page})", a tag "Lease" on
// page 12 reads "🏷️ Lease (12)".
QString TagsSection::tag_row_text(const sw::Tag& tag) const {
  return QStringLiteral("🏷️ ") +
         t(QStringLiteral("WS tag list item"))
             .replace(QStringLiteral("{name}"), tag.name)
             .replace(QStringLiteral("{page}"), QString::number(tag.page_number));
}

void TagsSection::apply_theme(const ThemeColors& colors) { section_rows::apply_list_palette(list_, colors); }

// The rows are not rewritten here; they take the new language at the next show_tags().
void TagsSection::retranslate_ui() {
  input_->setPlaceholderText(t(QStringLiteral("New tag...")));
  add_btn_->setText(t(QStringLiteral("Add")));
  empty_->setText(t(QStringLiteral("No tags yet")));
  goto_btn_->setText(t(QStringLiteral("WS tag go to page")));
  _update_page_label();
}

void TagsSection::_on_add_tag() {
  const QString name = input_->text().trimmed();
  if (name.isEmpty()) return;
  // The flag is lowered before the signal and read right after it, so the taker has to call
  // keep_typed() while the emit is still running, as a direct connection allows. Without that call
  // the box is emptied. The exchange lowers the flag again, so one refused add does not affect the
  // next.
  keep_typed_ = false;
  emit add_tag_requested(name);
  if (!std::exchange(keep_typed_, false)) input_->clear();
}

// Takes the signal to emit as a member pointer, so the button and the menu entries share one check
// for a missing choice.
void TagsSection::_act_on_selected(void (TagsSection::*signal)(const QString&)) {
  QListWidgetItem* item = list_->currentItem();
  if (!item) {
    emit status_requested(t(QStringLiteral("Select an item first")));
    return;
  }
  const QString id = item->data(Qt::UserRole).toString();
  if (id.isEmpty()) return;
  emit(this->*signal)(id);
}

QMenu* TagsSection::_build_row_menu(int row) {
  if (row < 0 || row >= list_->count()) return nullptr;
  const std::pair<QString, void (TagsSection::*)(const QString&)> entries[] = {
      {QStringLiteral("WS tag go to page"), &TagsSection::navigate_tag_requested},
      {QStringLiteral("Delete"), &TagsSection::delete_tag_requested}};
  // The entries act on the current row when they are triggered, so the clicked row has to become
  // current first; otherwise Delete would go to the row chosen earlier.
  list_->setCurrentRow(row);
  auto* menu = new QMenu(this);
  for (const auto& [key, signal] : entries) {
    QAction* action = menu->addAction(t(key));
    // The signal pointer is copied into the lambda because the entries array is local and gone by
    // the time the action fires.
    connect(action, &QAction::triggered, this,
            [this, signal = signal] { platform::guarded("PANEL", [&] { _act_on_selected(signal); }); });
  }
  return menu;
}

void TagsSection::_update_page_label() {
  page_label_->setText(t(QStringLiteral("WS tag current page"))
                           .replace(QStringLiteral("{page}"), QString::number(current_page_number_)));
}

void TagsSection::_update_empty_state() {
  const bool has_rows = list_->count() > 0;
  list_->setVisible(has_rows);
  empty_->setVisible(!has_rows);
}
