/*
 * Lets the user pick a blueprint for a case and shows which one is applied. bind_catalog supplies
 * the entries, and _rebuild_combo turns them into combo items that carry the blueprint id. The
 * section applies nothing itself: a click emits a signal with the chosen id, and the owner reports
 * the outcome through show_applied or show_none. The applied id is read from the case description,
 * not remembered here.
 */
#include "smart_workspace/presentation/views/panel/blueprints_section.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/ui/style_builder.h"
#include "platform/guarded.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/panel/section_rows.h"

namespace {

// Styles the popup list only; apply_palette fills in the theme colours. The hover tint and the
// white selected text are fixed, so they look the same in every theme.
const char kPopupSheet[] = R"(
QAbstractItemView { background: @surface; color: @text_primary; border: 1px solid @border; border-radius: 8px;
  padding: 4px; selection-background-color: @primary; selection-color: #ffffff; outline: none; }
QAbstractItemView::item { min-height: 28px; padding: 6px 10px; background: @surface; }
QAbstractItemView::item:hover { background: rgba(44, 95, 138, 0.12); }
QAbstractItemView::item:selected { background: @primary; color: #ffffff; }
)";

// For a custom blueprint the catalog's title is the text to show and must not go through t(); for
// the others it is a translation key.
bool is_custom(const QString& blueprint_id) { return blueprint_id.startsWith(QLatin1String("custom_")); }

}  // namespace

BlueprintsSection::BlueprintsSection(sw::Translator translator, QWidget* parent)
    : QWidget(parent), translator_(std::move(translator)) {
  QVBoxLayout* layout = section_rows::page_layout(this, 8, 8);
  hint_ = new QLabel(this);
  hint_->setObjectName(QStringLiteral("wsHint"));
  hint_->setWordWrap(true);
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("wsBlueprintCombo"));
  apply_btn_ = new QPushButton(this);
  apply_btn_->setObjectName(QStringLiteral("wsPrimaryAction"));
  custom_btn_ = new QPushButton(this);
  custom_btn_->setObjectName(QStringLiteral("wsSecondaryAction"));
  // This text depends on the case, so retranslate() does not touch it. After a language change it
  // stays as it is until show_none or show_applied runs.
  status_label_ = new QLabel(t(QStringLiteral("WS blueprint none")), this);
  status_label_->setObjectName(QStringLiteral("wsHint"));
  status_label_->setWordWrap(true);
  layout->addWidget(hint_);
  layout->addWidget(combo_);
  layout->addWidget(apply_btn_);
  layout->addWidget(custom_btn_);
  layout->addWidget(status_label_);
  layout->addStretch(1);
  retranslate();
  connect(apply_btn_, &QPushButton::clicked, this,
          [this] { platform::guarded("PANEL", [&] { _on_apply(); }); });
  connect(custom_btn_, &QPushButton::clicked, this, &BlueprintsSection::create_custom_blueprint_requested);
}

QString BlueprintsSection::t(const QString& key) const { return sw::translated_text(translator_, key); }

void BlueprintsSection::retranslate() {
  hint_->setText(t(QStringLiteral("WP profile blueprint filtered hint")));
  apply_btn_->setText(t(QStringLiteral("WS apply blueprint")));
  custom_btn_->setText(t(QStringLiteral("WS blueprint create custom")));
  _rebuild_combo();
}

// The rebuild puts the combo back on the "choose" entry, so select a blueprint after binding, not
// before.
void BlueprintsSection::bind_catalog(const Catalog& catalog) {
  catalog_ = catalog;
  _rebuild_combo();
}

// An id that is not in the list leaves the current choice as it is.
void BlueprintsSection::select_blueprint(const QString& blueprint_id) {
  const int index = combo_->findData(blueprint_id);
  if (index >= 0) combo_->setCurrentIndex(index);
}

// Without select_id the combo ends on the "choose" entry, as the first item added to an empty
// combo becomes current. The blocker lasts until return, so listeners on the combo hear neither
// the clearing and refilling nor the final selection.
void BlueprintsSection::_rebuild_combo(const std::optional<QString>& select_id) {
  const QSignalBlocker blocker(combo_);
  combo_->clear();
  // The empty id marks this entry as no choice; _on_apply tests for it.
  combo_->addItem(t(QStringLiteral("WS blueprint choose")), QString());
  // The entry's environment is ignored, so whatever the catalog contains is listed. Any filtering
  // has to happen before bind_catalog.
  for (const auto& [id, title_key, environment] : catalog_) {
    Q_UNUSED(environment);
    combo_->addItem(is_custom(id) ? title_key : t(title_key), id);
  }
  if (select_id) select_blueprint(*select_id);
}

// Only sends the request. The status label changes when the owner calls show_applied afterwards.
void BlueprintsSection::_on_apply() {
  const QString id = combo_->currentData().toString();
  if (id.isEmpty()) {
    emit status_requested(t(QStringLiteral("WS blueprint choose first")));
    return;
  }
  emit apply_template_requested(id);
}

void BlueprintsSection::show_none() {
  status_label_->setText(t(QStringLiteral("WS blueprint none")));
  _rebuild_combo();
}

void BlueprintsSection::show_applied(const QString& case_description) {
  const std::optional<QString> id = sw::get_applied_blueprint_id(case_description);
  // A description without a blueprint id resets the label but, unlike show_none, keeps the combo's
  // choice.
  if (!id) {
    status_label_->setText(t(QStringLiteral("WS blueprint none")));
    return;
  }
  // The id itself is the fallback name, for a blueprint that the current catalog does not list.
  // For example, an unlisted "custom_7" is shown as "custom_7", and the combo then stays on the
  // "choose" entry.
  QString name = *id;
  for (const auto& [entry_id, title_key, environment] : catalog_) {
    Q_UNUSED(environment);
    if (entry_id == *id) {
      name = title_key;
      break;
    }
  }
  if (!is_custom(*id)) name = t(name);
  status_label_->setText(t(QStringLiteral("WS blueprint applied")).replace(QStringLiteral("{name}"), name));
  _rebuild_combo(*id);
}

// Starts from the combo's present palette, so roles not set here keep their colours. setColor
// without a group also covers the disabled and inactive states.
void BlueprintsSection::apply_palette(const ThemeColors& colors) {
  QPalette palette = combo_->palette();
  const QColor text(style::color(colors, QStringLiteral("text_primary")));
  const QColor surface(style::color(colors, QStringLiteral("surface")));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Base, surface);
  palette.setColor(QPalette::Window, surface);
  palette.setColor(QPalette::Highlight, QColor(style::color(colors, QStringLiteral("primary"))));
  palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
  combo_->setPalette(palette);
  // The popup list is a widget of its own, so it gets both the style sheet and the palette
  // directly.
  if (QAbstractItemView* view = combo_->view()) {
    view->setStyleSheet(style::build(QString::fromUtf8(kPopupSheet), colors));
    view->setPalette(palette);
  }
}
