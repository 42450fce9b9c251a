/*
 * Asks the user where a document belongs: in the current case, in the case that already holds it,
 * in another folder, in a new one, or nowhere. The constructor builds the whole question, and two
 * tests decide which answers appear: whether a current case is named, and whether a different case
 * is named as owner. Every button works the same way, storing its answer in choice_ and then
 * accepting the dialog. Reading direction is judged throughout from the translated templates
 * before names are filled in.
 */
#include "smart_workspace/presentation/views/dialogs/case_ownership_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings/theme_manager.h"
#include "core/ui/display_text.h"
#include "core/ui/style_builder.h"

namespace {

// Takes the text by value, so the caller's template stays intact. Every occurrence of the
// placeholder is replaced: "Add to {case}" with field "case" and value "Smith" gives "Add to
// Smith". A text without the placeholder comes back unchanged.
QString fill(QString text, const QString& field, const QString& value) {
  return text.replace(QLatin1Char('{') + field + QLatin1Char('}'), value);
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can report a new choice left
// out here. KEEP_STANDALONE breaks out to the final return, which also answers for a value outside
// the enum.
QString case_ownership_choice_text(CaseOwnershipChoice choice) {
  switch (choice) {
    case CaseOwnershipChoice::ADD_TO_CURRENT:
      return QStringLiteral("add_to_current");
    case CaseOwnershipChoice::SWITCH_TO_OWNER:
      return QStringLiteral("switch_to_owner");
    case CaseOwnershipChoice::CHOOSE_EXISTING_CASE:
      return QStringLiteral("choose_existing_case");
    case CaseOwnershipChoice::CREATE_NEW_FOLDER:
      return QStringLiteral("create_new_folder");
    case CaseOwnershipChoice::KEEP_STANDALONE:
      break;
  }
  return QStringLiteral("keep_standalone");
}

CaseOwnershipDialog::CaseOwnershipDialog(Translator translate, const QString& document_path,
                                         const std::optional<QString>& current_case_name,
                                         const std::optional<QString>& current_case_folder,
                                         const std::optional<QString>& owner_case_name,
                                         ThemeManager* theme_manager, QWidget* parent,
                                         bool offer_current_case)
    : QDialog(parent), translate_(std::move(translate)), theme_manager_(theme_manager) {
  setWindowTitle(t("Case ownership dialog title"));
  setModal(true);
  setMinimumWidth(520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 18, 20, 18);
  layout->setSpacing(12);

  const QString document = QFileInfo(document_path).fileName();
  const bool has_current = current_case_name && !current_case_name->isEmpty();
  // Compares the optionals themselves: with no current case, an owner "A" differs and counts as
  // another owner, while owner "A" beside current case "A" does not.
  const bool other_owner =
      owner_case_name && !owner_case_name->isEmpty() && owner_case_name != current_case_name;

  // The sentence opens with the file's name: it keeps the direction of its language.
  const QString intro_template =
      has_current ? t("Case ownership dialog intro current") : t("Case ownership dialog intro orphan");
  // Judged on the unfilled template, so a file or case name in another script cannot turn the
  // sentence round.
  const Qt::LayoutDirection direction = ui_text::reading_direction(intro_template);
  const bool rtl = direction == Qt::RightToLeft;
  // The window is laid out right to left in every language; an English question
  // reads, and lays out its answers, left to right.
  setLayoutDirection(direction);
  const QString shown_document = rtl ? ui_text::isolate_name(document) : document;
  const QString intro =
      has_current ? fill(fill(intro_template, "document", shown_document), "current_case", *current_case_name)
                  : fill(intro_template, "document", shown_document);
  intro_label = new QLabel(ui_text::read_as(intro, ui_text::reading_direction(intro_template)), this);
  intro_label->setWordWrap(true);
  intro_label->setLayoutDirection(direction);
  layout->addWidget(intro_label);
  if (other_owner) {
    // The hint takes its direction from its own template, independently of the intro's.
    const QString hint_template = t("Case ownership dialog owner hint");
    owner_hint_label = new QLabel(ui_text::read_as(fill(hint_template, "owner_case", *owner_case_name),
                                                   ui_text::reading_direction(hint_template)),
                                  this);
    owner_hint_label->setWordWrap(true);
    owner_hint_label->setLayoutDirection(ui_text::reading_direction(hint_template));
    layout->addWidget(owner_hint_label);
  }

  auto* answers = new QVBoxLayout;
  answers->setSpacing(8);
  // The caller can withhold this answer through offer_current_case; the intro still names the
  // current case then.
  if (has_current && offer_current_case) {
    // A missing or empty folder is replaced by a translated phrase, so the button never shows a
    // blank in its place.
    const QString folder = current_case_folder && !current_case_folder->isEmpty()
                               ? *current_case_folder
                               : t("Case ownership no folder");
    add_to_current_button = answer_button(
        "Case ownership add to current",
        fill(fill(t("Case ownership add to current"), "case", *current_case_name), "folder", folder),
        CaseOwnershipChoice::ADD_TO_CURRENT);
    answers->addWidget(add_to_current_button);
  }
  choose_folder_button = answer_button("Case ownership choose folder", t("Case ownership choose folder"),
                                       CaseOwnershipChoice::CHOOSE_EXISTING_CASE);
  answers->addWidget(choose_folder_button);
  if (other_owner) {
    switch_to_owner_button = answer_button(
        "Case ownership switch to owner", fill(t("Case ownership switch to owner"), "case", *owner_case_name),
        CaseOwnershipChoice::SWITCH_TO_OWNER);
    answers->addWidget(switch_to_owner_button);
  }
  create_folder_button = answer_button("Case ownership create folder", t("Case ownership create folder"),
                                       CaseOwnershipChoice::CREATE_NEW_FOLDER);
  answers->addWidget(create_folder_button);
  layout->addLayout(answers);

  auto* footer = new QDialogButtonBox(this);
  // Standing alone is an answer like the others: the click accepts the dialog despite the reject
  // role, and the footer's rejected signal is not connected here.
  keep_standalone_button =
      footer->addButton(t("Case ownership keep standalone"), QDialogButtonBox::RejectRole);
  keep_standalone_button->setAutoDefault(false);
  keep_standalone_button->setLayoutDirection(ui_text::reading_direction(t("Case ownership keep standalone")));
  connect(keep_standalone_button, &QPushButton::clicked, this, [this] {
    choice_ = CaseOwnershipChoice::KEEP_STANDALONE;
    QDialog::accept();
  });
  layout->addWidget(footer);
  apply_theme(style::colors_of(theme_manager_));
}

// Needs both the key and the filled text: the text is shown, while the key fetches the bare
// template that decides the direction. The caller adds the button to a layout.
QPushButton* CaseOwnershipDialog::answer_button(const QString& key, const QString& text,
                                                CaseOwnershipChoice choice) {
  auto* button = new QPushButton(text, this);
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then pick an
  // answer nobody chose.
  button->setAutoDefault(false);
  // Each answer in the direction of its own words: a right-to-left button puts an
  // English line's ellipsis and closing quote at its left end.
  button->setLayoutDirection(ui_text::reading_direction(t(key)));
  connect(button, &QPushButton::clicked, this, [this, choice] {
    // Stored before accepting, so the answer is already in place when the dialog finishes.
    choice_ = choice;
    QDialog::accept();
  });
  return button;
}

// Replaces the dialog's whole style sheet, which its child widgets inherit, so it can run again
// whenever the colors change.
void CaseOwnershipDialog::apply_theme(const ThemeColors& colors) {
  setStyleSheet(style::build(
      QStringLiteral("QDialog { background: @surface; }QLabel { color: @text_primary; font-size: 13px; }"
                     "QPushButton { background: @background; color: @text_primary; border: 1px solid "
                     "@border; border-radius: 8px; padding: 10px 14px; text-align: left; }"
                     "QPushButton:hover { border-color: @primary; }"),
      colors));
}
