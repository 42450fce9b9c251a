/*
 * Edits a workspace profile and the interface language through combo boxes whose item data holds
 * the stored codes. The constructor fills the lists, selects the entries that match the given
 * profile, and then lets retranslate_ui set the labels. save() reads the codes back into a new
 * profile, replaces result_profile and accepts; Cancel leaves result_profile as it was. The
 * language is not part of the profile, so the caller fetches it with selected_language().
 */
#include "smart_workspace/presentation/views/dialogs/workspace_profile_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings/theme_manager.h"
#include "core/ui/style_builder.h"

namespace {

// The code becomes the item data that is stored and compared. The key is looked up by t(), except
// in kLanguages, where it is the shown text itself.
struct Entry {
  const char* code;
  const char* key;
};

// Region codes; the empty code is "other".
constexpr Entry kRegions[] = {{"AE", "WP profile region AE"},
                              {"IL", "WP profile region IL"},
                              {"US", "WP profile region US"},
                              {"EU", "WP profile region EU"},
                              {"", "WP profile region other"}};
// The first entry equals kDefaultDateFormat, so an empty stored format and an unlisted one both
// end at DD/MM/YYYY. Keep that entry first when adding formats.
constexpr Entry kDateFormats[] = {{"DD/MM/YYYY", "WP profile date DDMMYYYY"},
                                  {"MM/DD/YYYY", "WP profile date MMDDYYYY"},
                                  {"YYYY-MM-DD", "WP profile date ISO"}};
// Each language under its own name, never translated.
constexpr Entry kLanguages[] = {{"he", "עברית"}, {"ar", "العربية"}, {"en", "English"}};

// Replaces an empty format in both directions: when the constructor selects an entry and when
// save() reads one.
const QString kDefaultDateFormat = QStringLiteral("DD/MM/YYYY");

}  // namespace

WorkspaceProfileSettingsDialog::WorkspaceProfileSettingsDialog(Translator translate,
                                                               const WorkspaceProfile& profile,
                                                               const QString& language,
                                                               ThemeManager* theme_manager, QWidget* parent)
    : QDialog(parent),
      result_profile(profile),
      translate_(std::move(translate)),
      theme_manager_(theme_manager) {
  setModal(true);
  setLayoutDirection(Qt::RightToLeft);
  setMinimumWidth(440);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(12);

  heading_label = new QLabel(this);
  heading_label->setObjectName(QStringLiteral("workspaceProfileHeading"));
  layout->addWidget(heading_label);

  // Takes the member pointers by reference, so each call sets the label and combo members it is
  // given. The order of the calls is the order on screen.
  const auto field = [&](QLabel*& label, QComboBox*& combo) {
    label = new QLabel(this);
    combo = new QComboBox(this);
    layout->addWidget(label);
    layout->addWidget(combo);
  };
  field(environment_label, environment_combo);
  // Each key is recorded in step with its item, so index i means the same entry in both. _relabel
  // depends on this, here and for the region and date lists.
  for (const auto& [code, key] : ALL_WORK_ENVIRONMENTS()) {
    environment_combo->addItem(t(key), code);
    environment_keys_ << key;
  }
  field(language_label, language_combo);
  // No key list is kept, because these names stay the same in every interface language. They need
  // fromUtf8, since the Hebrew and Arabic names are not Latin-1.
  for (const Entry& entry : kLanguages)
    language_combo->addItem(QString::fromUtf8(entry.key), QString::fromLatin1(entry.code));
  field(region_label, region_combo);
  for (const Entry& entry : kRegions) {
    region_combo->addItem(t(QString::fromLatin1(entry.key)), QString::fromLatin1(entry.code));
    region_keys_ << QString::fromLatin1(entry.key);
  }
  field(date_format_label, date_format_combo);
  for (const Entry& entry : kDateFormats) {
    date_format_combo->addItem(t(QString::fromLatin1(entry.key)), QString::fromLatin1(entry.code));
    date_format_keys_ << QString::fromLatin1(entry.key);
  }
  legal_calendar_check = new QCheckBox(this);
  legal_calendar_check->setChecked(profile.legal_calendar_enabled);
  layout->addWidget(legal_calendar_check);

  // A value not in a list leaves its first entry selected.
  const auto select = [](QComboBox* combo, const QString& code) {
    const int index = combo->findData(code);
    if (index >= 0) combo->setCurrentIndex(index);
  };
  // The stored environment is normalized before the lookup, because findData needs a code equal to
  // the item data. For the region, an empty code is found too and selects "other".
  select(environment_combo, normalize_work_environment(profile.work_environment));
  select(language_combo, language);
  select(region_combo, profile.region);
  select(date_format_combo, profile.date_format.isEmpty() ? kDefaultDateFormat : profile.date_format);

  auto* buttons = new QDialogButtonBox(this);
  save_button = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
  cancel_button = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
  save_button->setDefault(true);
  // The box's own signals are used here, so the roles given above matter: AcceptRole leads to
  // save() and RejectRole to a plain reject.
  connect(buttons, &QDialogButtonBox::accepted, this, &WorkspaceProfileSettingsDialog::save);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(environment_combo, &QComboBox::currentIndexChanged, this,
          [this] { _sync_legal_calendar_visibility(); });
  // Comes after all widgets and key lists exist, since it uses them all. It also does the first
  // sync of the calendar box, so its visibility is right before the environment combo changes.
  retranslate_ui();
  apply_theme(style::colors_of(theme_manager_));
}

// Reads the combo as it stands, not a saved value, so after Cancel it still returns whatever was
// picked. Use it only once the dialog was accepted.
QString WorkspaceProfileSettingsDialog::selected_language() const {
  const QString code = language_combo->currentData().toString();
  return code.isEmpty() ? QStringLiteral("he") : code;
}

void WorkspaceProfileSettingsDialog::save() {
  WorkspaceProfile profile;
  const QString environment = environment_combo->currentData().toString();
  profile.work_environment = environment.isEmpty() ? QStringLiteral("general") : environment;
  // Empty is a real answer here, the code of "other", so it gets no fallback, unlike the
  // environment and the date format.
  profile.region = region_combo->currentIndex() >= 0 ? region_combo->currentData().toString() : QString();
  const QString date_format = date_format_combo->currentData().toString();
  profile.date_format = date_format.isEmpty() ? kDefaultDateFormat : date_format;
  // The box may be hidden with a stale check: only a legal profile keeps the calendar.
  profile.legal_calendar_enabled =
      legal_calendar_check->isChecked() && profile.work_environment == QLatin1String("legal");
  // This dialog has no field for the template ids, so they are carried over from the old result.
  // Without this line, or with it after the assignment below, the user's ids would be lost on
  // Save.
  profile.default_template_ids = result_profile.default_template_ids;
  result_profile = profile;
  accept();
}

// Leaving "legal" hides the box but keeps its check, which is why save() tests the environment as
// well.
void WorkspaceProfileSettingsDialog::_sync_legal_calendar_visibility() {
  const bool legal = environment_combo->currentData().toString() == QLatin1String("legal");
  legal_calendar_check->setVisible(legal);
  if (legal && !legal_calendar_check->isChecked()) legal_calendar_check->setChecked(true);
}

// Changes only the item texts, so the item data and the current choice survive a language switch.
// The loop stops at the shorter of the list and the keys.
void WorkspaceProfileSettingsDialog::_relabel(QComboBox* combo, const QStringList& keys) {
  for (int i = 0; i < combo->count() && i < keys.size(); ++i) combo->setItemText(i, t(keys[i]));
}

void WorkspaceProfileSettingsDialog::retranslate_ui() {
  setWindowTitle(t("WP profile settings title"));
  heading_label->setText(t("WP profile settings heading"));
  environment_label->setText(t("WP profile work environment"));
  language_label->setText(t("Language"));
  region_label->setText(t("WP profile region"));
  date_format_label->setText(t("WP profile date format"));
  legal_calendar_check->setText(t("WP profile legal calendar"));
  save_button->setText(t("Save"));
  cancel_button->setText(t("Cancel"));
  _relabel(environment_combo, environment_keys_);
  _relabel(region_combo, region_keys_);
  _relabel(date_format_combo, date_format_keys_);
  _sync_legal_calendar_visibility();
}

// The heading rule matches the object name set in the constructor; change both together.
void WorkspaceProfileSettingsDialog::apply_theme(const ThemeColors& colors) {
  setStyleSheet(
      style::build(QStringLiteral("QDialog { background: @surface; color: @text_primary; }"
                                  "QLabel, QCheckBox { color: @text_primary; }"
                                  "QLabel#workspaceProfileHeading { font-size: 16px; font-weight: bold; }"
                                  "QComboBox { background: @surface; color: @text_primary; border: 1px solid "
                                  "@border; border-radius: 8px; padding: 8px; }"),
                   colors));
}
