/*
 * Compares the two sides of a conflict in a grid and records which one the user keeps. The
 * deadline supplies this computer's values and the other_ fields of the conflict supply the other
 * device's. Each side is first turned into three strings in the order title, due time, state, so
 * one loop can place both columns and collect the label pairs in rows. choice_ starts out absent
 * and is set only by the two keep buttons.
 */
#include "smart_workspace/presentation/views/dialogs/deadline_conflict_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"

DeadlineConflictDialog::DeadlineConflictDialog(sw::Translator translator, const sw::Deadline& deadline,
                                               const sw::DeadlineConflict& conflict, QWidget* parent,
                                               bool sides_changed)
    : QDialog(parent), translator_(std::move(translator)), conflict_(conflict) {
  setObjectName(QStringLiteral("wsDeadlineConflictDialog"));
  setWindowTitle(t(QStringLiteral("Deadline conflict title")));
  // Reads the members, not the parameters, so conflict_ and translator_ must already be
  // initialized; the translator parameter has been moved from by now.
  const QString device = other_device_text();
  auto* layout = new QVBoxLayout(this);
  QString intro = t(QStringLiteral("Deadline conflict intro")).replace(QStringLiteral("{device}"), device);
  if (sides_changed)
    intro = t(QStringLiteral("Deadline conflict sides changed")) + QStringLiteral("\n\n") + intro;
  intro_label = new QLabel(intro, this);
  intro_label->setWordWrap(true);
  layout->addWidget(intro_label);

  auto state_text = [this](bool completed) {
    return t(completed ? QStringLiteral("Deadline conflict completed")
                       : QStringLiteral("Deadline conflict open"));
  };
  const QString deleted = t(QStringLiteral("Deadline conflict deleted"));
  // When this computer deleted it, the row holds the other device's values.
  const QStringList mine = conflict.local_deleted
                               ? QStringList{deleted, QString(), QString()}
                               : QStringList{deadline.title, deadline_look::local_due_text(deadline.due_at),
                                             state_text(deadline.is_completed)};
  // A deleted side shows the word in the title row and leaves the other two empty. Both lists must
  // keep three entries, because the loop below reads at(0) to at(2). A missing due time also
  // becomes an empty cell.
  const QStringList theirs =
      conflict.other_deleted
          ? QStringList{deleted, QString(), QString()}
          : QStringList{
                conflict.other_title,
                conflict.other_due_at ? deadline_look::local_due_text(*conflict.other_due_at) : QString(),
                state_text(conflict.other_is_completed)};

  auto* grid = new QGridLayout();
  auto* this_head = new QLabel(t(QStringLiteral("Deadline conflict this device")), this);
  auto* other_head = new QLabel(
      t(QStringLiteral("Deadline conflict other device")).replace(QStringLiteral("{device}"), device), this);
  QFont bold = this_head->font();
  bold.setBold(true);
  this_head->setFont(bold);
  other_head->setFont(bold);
  grid->addWidget(this_head, 0, 0);
  grid->addWidget(other_head, 0, 1);
  // Grid row 0 holds the headings, so entry i goes to row i + 1: title in 1, due time in 2, state
  // in 3. The headings are not part of rows, where index 0 is the title pair.
  for (int i = 0; i < 3; ++i) {
    auto* left = new QLabel(mine.at(i), this);
    auto* right = new QLabel(theirs.at(i), this);
    left->setWordWrap(true);
    right->setWordWrap(true);
    grid->addWidget(left, i + 1, 0);
    grid->addWidget(right, i + 1, 1);
    rows.append(std::make_pair(left, right));
  }
  layout->addLayout(grid);

  keep_this_button = new QPushButton(t(QStringLiteral("Deadline conflict keep this")), this);
  keep_this_button->setObjectName(QStringLiteral("wsConflictKeepThis"));
  keep_other_button = new QPushButton(
      t(QStringLiteral("Deadline conflict keep other")).replace(QStringLiteral("{device}"), device), this);
  keep_other_button->setObjectName(QStringLiteral("wsConflictKeepOther"));
  cancel_button = new QPushButton(t(QStringLiteral("Cancel")), this);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(keep_this_button);
  buttons->addWidget(keep_other_button);
  buttons->addStretch(1);
  buttons->addWidget(cancel_button);
  layout->addLayout(buttons);

  connect(keep_this_button, &QPushButton::clicked, this, [this] {
    // Set before accept(), which ends a modal run and lets the caller read choice().
    choice_ = true;
    accept();
  });
  connect(keep_other_button, &QPushButton::clicked, this, [this] {
    // False is an answer of its own, so callers have to test whether choice() holds a value before
    // they look at the value.
    choice_ = false;
    accept();
  });
  // Leaves choice_ untouched, so a cancelled dialog reports no choice.
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

QString DeadlineConflictDialog::t(const QString& key) const { return sw::translated_text(translator_, key); }

// A name that is absent or made of blanks falls back to the translated "unknown device" text; "
// Laptop " is shown as "Laptop".
QString DeadlineConflictDialog::other_device_text() const {
  if (conflict_.other_device_name && !conflict_.other_device_name->trimmed().isEmpty())
    return conflict_.other_device_name->trimmed();
  return t(QStringLiteral("Deadline conflict unknown device"));
}
