/*
 * Builds a modal form with a folder name and a parent directory, both prefilled by the caller and
 * open to editing. accept() and browse() read the fields through folder_name() and
 * parent_directory(), which trim, so the emptiness checks work on the same values a caller gets
 * from those getters. Browse writes its pick back into the parent field, so a typed and a picked
 * path end up in one place. OK ends the dialog only when both trimmed texts are non-empty, while
 * Cancel goes straight to reject().
 */
#include "smart_workspace/presentation/views/dialogs/create_case_folder_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings/theme_manager.h"
#include "core/ui/style_builder.h"
#include "platform/prompter.h"

namespace {

}  // namespace

CreateCaseFolderDialog::CreateCaseFolderDialog(Translator translate, const QString& document_path,
                                               const QString& default_parent,
                                               const QString& default_folder_name,
                                               ThemeManager* theme_manager, QWidget* parent)
    : QDialog(parent), translate_(std::move(translate)), theme_manager_(theme_manager) {
  setWindowTitle(t("Create case folder dialog title"));
  setModal(true);
  setMinimumWidth(480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 18, 20, 18);
  layout->setSpacing(12);

  // Only the last part of the path is shown: "/inbox/claim.pdf" puts "claim.pdf" in place of
  // {document}.
  auto* intro = new QLabel(t("Create case folder dialog intro")
                               .replace(QStringLiteral("{document}"), QFileInfo(document_path).fileName()),
                           this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  layout->addWidget(new QLabel(t("Create case folder name label"), this));
  name_edit = new QLineEdit(default_folder_name, this);
  name_edit->setPlaceholderText(t("Create case folder name placeholder"));
  layout->addWidget(name_edit);

  layout->addWidget(new QLabel(t("Create case folder parent label"), this));
  auto* row = new QHBoxLayout;
  parent_edit = new QLineEdit(default_parent, this);
  parent_edit->setPlaceholderText(t("Create case folder parent placeholder"));
  row->addWidget(parent_edit, 1);
  browse_button = new QPushButton(t("Create case folder browse"), this);
  // Push buttons in a QDialog are auto-default unless told otherwise; turning it off keeps Enter
  // from opening the folder picker in place of pressing OK.
  browse_button->setAutoDefault(false);
  connect(browse_button, &QPushButton::clicked, this, &CreateCaseFolderDialog::browse);
  row->addWidget(browse_button);
  layout->addLayout(row);

  hint_label = new QLabel(t("Create case folder hint"), this);
  // apply_theme() selects the label by this name; changing it in one place alone loses the smaller
  // secondary text.
  hint_label->setObjectName(QStringLiteral("createCaseFolderHint"));
  hint_label->setWordWrap(true);
  layout->addWidget(hint_label);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CreateCaseFolderDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  apply_theme(style::colors_of(theme_manager_));
}

QString CreateCaseFolderDialog::folder_name() const { return name_edit->text().trimmed(); }

QString CreateCaseFolderDialog::parent_directory() const { return parent_edit->text().trimmed(); }

void CreateCaseFolderDialog::browse() {
  platform::FileRequest request;
  request.parent = this;
  request.caption = t("Create case folder browse");
  // A parent of blanks alone counts as empty, so the picker then starts in the home directory.
  request.directory = parent_directory().isEmpty() ? QDir::homePath() : parent_directory();
  const QString chosen = platform::prompter().existing_directory(request);
  // An empty result leaves the parent that was already typed.
  if (!chosen.isEmpty()) parent_edit->setText(chosen);
}

// Checks the name before the parent and puts the focus on the first one missing, leaving the
// dialog open. A name of "   " trims to nothing and is held back too.
void CreateCaseFolderDialog::accept() {
  if (folder_name().isEmpty()) {
    name_edit->setFocus();
    return;
  }
  if (parent_directory().isEmpty()) {
    parent_edit->setFocus();
    return;
  }
  QDialog::accept();
}

// The new sheet replaces the previous one as a whole, so a later call with other colors keeps
// nothing of the old theme.
void CreateCaseFolderDialog::apply_theme(const ThemeColors& colors) {
  setStyleSheet(style::build(
      QStringLiteral("QDialog { background: @surface; }QLabel { color: @text_primary; font-size: 13px; }"
                     "QLabel#createCaseFolderHint { color: @text_secondary; font-size: 12px; }"
                     "QLineEdit { background: @surface; color: @text_primary; border: 1px solid @border; "
                     "border-radius: 8px; padding: 8px; min-height: 34px; }"
                     "QPushButton { background: @background; color: @text_primary; border: 1px solid "
                     "@border; border-radius: 8px; padding: 8px 12px; }"),
      colors));
}
