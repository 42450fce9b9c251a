/*
 * Asks for one work environment with radio buttons and turns the answer into a WorkspaceProfile.
 * The constructor stores each environment's code and label key on its button, so
 * checked_environment and retranslate_ui can read them back without a separate table. Continue and
 * Skip both fill result_profile and then accept, so the caller reads the profile after the dialog
 * is accepted.
 */
#include "smart_workspace/presentation/views/dialogs/workspace_profile_onboarding_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/settings/theme_manager.h"
#include "core/ui/style_builder.h"

namespace {

const char kEnvironmentProperty[] = "work_environment";
const char kLabelKeyProperty[] = "label_key";

}  // namespace

WorkspaceProfileOnboardingDialog::WorkspaceProfileOnboardingDialog(Translator translate,
                                                                   ThemeManager* theme_manager,
                                                                   QWidget* parent)
    : QDialog(parent), translate_(std::move(translate)), theme_manager_(theme_manager) {
  setModal(true);
  setLayoutDirection(Qt::RightToLeft);
  setMinimumWidth(460);
  // Set before a button can be pressed, so the profile names an environment even if the dialog is
  // rejected.
  result_profile.work_environment = QStringLiteral("general");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(14);

  heading_label = new QLabel(this);
  heading_label->setObjectName(QStringLiteral("workspaceOnboardingHeading"));
  heading_label->setWordWrap(true);
  layout->addWidget(heading_label);
  question_label = new QLabel(this);
  question_label->setWordWrap(true);
  layout->addWidget(question_label);

  environment_group = new QButtonGroup(this);
  environment_group->setExclusive(true);
  for (const auto& [code, key] : ALL_WORK_ENVIRONMENTS()) {
    auto* button = new QRadioButton(this);
    button->setProperty(kEnvironmentProperty, code);
    button->setProperty(kLabelKeyProperty, key);
    environment_group->addButton(button);
    environment_buttons.append(button);
    layout->addWidget(button);
  }
  // The exclusive group keeps one button checked from here on, so Continue has an answer without a
  // click. That answer is the first entry of ALL_WORK_ENVIRONMENTS, whichever code it holds.
  if (!environment_buttons.isEmpty()) environment_buttons.first()->setChecked(true);
  layout->addStretch(1);

  // The roles only decide where the box places the buttons. Its accepted and rejected signals stay
  // unconnected; the clicked connections below do the work.
  auto* buttons = new QDialogButtonBox(this);
  skip_button = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
  continue_button = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
  continue_button->setDefault(true);
  // Skip is an answer too, so it does not reject; Escape and the close button do.
  connect(skip_button, &QPushButton::clicked, this, &WorkspaceProfileOnboardingDialog::skip);
  connect(continue_button, &QPushButton::clicked, this,
          &WorkspaceProfileOnboardingDialog::continue_with_choice);
  layout->addWidget(buttons);
  // Must follow the creation of the labels and buttons: it uses them all, and they have no text
  // until it runs.
  retranslate_ui();
  apply_theme(style::colors_of(theme_manager_));
}

void WorkspaceProfileOnboardingDialog::retranslate_ui() {
  setWindowTitle(t("WP profile onboarding title"));
  heading_label->setText(t("WP profile onboarding heading"));
  question_label->setText(t("WP profile onboarding question"));
  for (QRadioButton* button : environment_buttons)
    button->setText(t(button->property(kLabelKeyProperty).toString()));
  skip_button->setText(t("WP profile skip general"));
  continue_button->setText(t("Continue"));
}

QString WorkspaceProfileOnboardingDialog::checked_environment() const {
  QAbstractButton* checked = environment_group->checkedButton();
  return checked ? checked->property(kEnvironmentProperty).toString() : QStringLiteral("general");
}

// The calendar flag follows the environment: "legal" turns it on, any other code leaves it off.
// result_profile is assigned before accept(), because accept() emits signals whose handlers may
// read it at once.
void WorkspaceProfileOnboardingDialog::continue_with_choice() {
  WorkspaceProfile profile;
  profile.work_environment = checked_environment();
  profile.legal_calendar_enabled = profile.work_environment == QLatin1String("legal");
  result_profile = profile;
  accept();
}

// Ignores the checked radio button, so picking "legal" and then pressing Skip still gives
// "general" with the calendar off.
void WorkspaceProfileOnboardingDialog::skip() {
  WorkspaceProfile profile;
  profile.work_environment = QStringLiteral("general");
  profile.legal_calendar_enabled = false;
  result_profile = profile;
  accept();
}

void WorkspaceProfileOnboardingDialog::apply_theme(const ThemeColors& colors) {
  setStyleSheet(style::build(
      QStringLiteral("QDialog { background: @surface; color: @text_primary; }"
                     "QLabel, QRadioButton { color: @text_primary; }"
                     "QLabel#workspaceOnboardingHeading { font-size: 18px; font-weight: bold; }"),
      colors));
}
