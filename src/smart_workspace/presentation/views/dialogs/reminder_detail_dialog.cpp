/*
 * Shows the facts of one deadline as a card of key and value rows, and turns its action buttons
 * into signals that carry the deadline's id. The constructor builds the whole window once from its
 * own copies of the deadline and the case, so later changes to either don't appear here. Rows go
 * in through _add_row, which needs the card and its grid to exist first. Nothing here changes the
 * deadline: done, reschedule and delete emit their signal and then accept the dialog, while Close
 * rejects it.
 */
#include "smart_workspace/presentation/views/dialogs/reminder_detail_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/style_builder.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"

ReminderDetailDialog::ReminderDetailDialog(sw::Translator translator, const sw::Deadline& deadline,
                                           const std::optional<sw::Workspace>& workspace,
                                           const std::optional<QString>& device_label,
                                           ThemeManager* theme_manager, QWidget* parent)
    : QDialog(parent),
      translator_(std::move(translator)),
      deadline_(deadline),
      workspace_(workspace),
      theme_manager_(theme_manager) {
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("wsReminderDetailDialog"));
  setMinimumWidth(420);
  setWindowTitle(t(QStringLiteral("WS reminder detail title")));

  // Child widgets get this dialog or its card as parent, so Qt deletes them with it; the public
  // pointers are valid only while the dialog lives.
  auto* layout = new QVBoxLayout(this);
  title_label = new QLabel(display_title(deadline_.title), this);
  title_label->setObjectName(QStringLiteral("wsReminderTitle"));
  title_label->setWordWrap(true);
  layout->addWidget(title_label);
  badge_label = new QLabel(t(QStringLiteral("WS reminder detail badge tasks")), this);
  badge_label->setObjectName(QStringLiteral("wsReminderBadge"));
  layout->addWidget(badge_label, 0, Qt::AlignLeading);

  card = new QFrame(this);
  card->setObjectName(QStringLiteral("wsReminderCard"));
  // This must stay a QGridLayout set on the card before the first _add_row call, because that
  // method casts the card's layout without checking it. The stretch on column 1 gives the spare
  // width to the values.
  auto* grid = new QGridLayout(card);
  grid->setColumnStretch(1, 1);
  layout->addWidget(card);

  // A due time that gives no valid local date is shown in its ISO form, so the row still has the
  // deadline's own value to show.
  const QDateTime local = deadline_.due_at.to_qdatetime();
  const QString due =
      local.isValid() ? deadline_look::local_due_text(deadline_.due_at) : deadline_.due_at.to_iso();
  _add_row(QStringLiteral("WS reminder detail due"), due);
  _add_row(QStringLiteral("WS reminder detail case"), case_label_text());
  _add_row(QStringLiteral("WS reminder detail file"), t(QStringLiteral("WS reminder detail no file")));
  _add_row(QStringLiteral("WS reminder detail source"), t(QStringLiteral("WS reminder detail source tasks")));
  // A missing label and a blank one end up the same: no value becomes an empty string, a label of
  // two spaces is trimmed to one, and both show the unknown-device text.
  const QString device = device_label.value_or(QString()).trimmed();
  _add_row(QStringLiteral("WS reminder detail device"),
           device.isEmpty() ? t(QStringLiteral("WS reminder detail device unknown")) : device);
  // The zone row is added only when the deadline has a zone, so the card holds five or six rows.
  // Code that reads rows by index can't count on a sixth.
  if (!deadline_.timezone.isEmpty())
    _add_row(QStringLiteral("WS reminder detail timezone"), deadline_.timezone);

  hint_label = new QLabel(t(QStringLiteral("WS reminder detail hint")), this);
  hint_label->setObjectName(QStringLiteral("wsReminderHint"));
  hint_label->setWordWrap(true);
  layout->addWidget(hint_label);

  auto* buttons = new QHBoxLayout;
  done_button = new QPushButton(t(QStringLiteral("WS reminder detail done")), this);
  done_button->setObjectName(QStringLiteral("wsReminderDone"));
  reschedule_button = new QPushButton(t(QStringLiteral("WS todays work reschedule action")), this);
  reschedule_button->setObjectName(QStringLiteral("wsReminderReschedule"));
  delete_button = new QPushButton(t(QStringLiteral("WS reminder detail delete")), this);
  delete_button->setObjectName(QStringLiteral("wsReminderDelete"));
  close_button = new QPushButton(t(QStringLiteral("Close")), this);
  // Push buttons in a QDialog are auto-default, so Enter could press one of them. Turning that off
  // keeps a stray Enter from completing or deleting the reminder.
  for (QPushButton* b : {done_button, reschedule_button, delete_button, close_button})
    b->setAutoDefault(false);
  buttons->addWidget(done_button);
  buttons->addWidget(reschedule_button);
  buttons->addWidget(delete_button);
  buttons->addStretch(1);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  // The receiver runs first, so its confirmation or reschedule dialog shows above this one.
  const QString id = deadline_.deadline_id;
  // The lambda holds its own copy of the id. accept() follows without any answer from the
  // receiver, so this dialog closes whatever was decided there; the two other action buttons work
  // the same way.
  connect(done_button, &QPushButton::clicked, this, [this, id] {
    emit complete_requested(id);
    accept();
  });
  connect(reschedule_button, &QPushButton::clicked, this, [this, id] {
    emit reschedule_requested(id);
    accept();
  });
  connect(delete_button, &QPushButton::clicked, this, [this, id] {
    emit delete_requested(id);
    accept();
  });
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
  apply_theme(style::colors_of(theme_manager_));
}

QString ReminderDetailDialog::t(const QString& key) const { return sw::translated_text(translator_, key); }

// The first prefix in the list that matches is the only one removed, and the comparison is
// case-sensitive. If the list held "Later:", the title " Later: call the court " would become
// "call the court", while "Later:" alone would stay as it is. Where one prefix begins another,
// their order in the list decides.
QString ReminderDetailDialog::display_title(const QString& title) {
  const QString trimmed = title.trimmed();
  for (const QString& prefix : sw::REMIND_LATER_TITLE_PREFIXES()) {
    if (!trimmed.startsWith(prefix)) continue;
    const QString rest = trimmed.mid(prefix.size()).trimmed();
    return rest.isEmpty() ? trimmed : rest;
  }
  return trimmed;
}

QString ReminderDetailDialog::case_label_text() const {
  if (!workspace_) return t(QStringLiteral("WS reminder detail no case"));
  const QString name = workspace_->metadata.name;
  // Either test is enough: the case's own id and name, or the deadline's title and workspace id
  // together with that name. This comes before the plain name is used, so such a case appears
  // under its translated name and not the stored one.
  if (sw::is_remind_later_workspace(workspace_->workspace_id(), name) ||
      sw::is_remind_later_deadline(deadline_.title, deadline_.workspace_id, name))
    return sw::display_case_name(translator_);
  const QString trimmed = name.trimmed();
  return trimmed.isEmpty() ? t(QStringLiteral("WS reminder detail no case")) : trimmed;
}

void ReminderDetailDialog::_add_row(const QString& key, const QString& value) {
  auto* grid = static_cast<QGridLayout*>(card->layout());
  // rowCount() gives the next free row, so each call appends. An empty grid already counts one row
  // in Qt, so grid row numbers don't match the indexes in rows.
  const int row = grid->rowCount();
  auto* key_label = new QLabel(t(key), card);
  key_label->setObjectName(QStringLiteral("wsReminderKey"));
  key_label->setMinimumWidth(88);
  key_label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  auto* value_label = new QLabel(value, card);
  value_label->setObjectName(QStringLiteral("wsReminderValue"));
  value_label->setWordWrap(true);
  // A label aligns by its text's own direction: the Latin date and device name would
  // otherwise sit at the far side of a Hebrew or Arabic card.
  value_label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                            (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  grid->addWidget(key_label, row, 0, Qt::AlignTop);
  grid->addWidget(value_label, row, 1);
  // The list only points at the labels; the card owns them.
  rows.append(std::make_pair(key_label, value_label));
}

// style::build fills the @ names from the given colours, while the literal ones, such as the
// badge's violet, are the same in each theme. The selectors rely on the object names set in the
// constructor and in _add_row, so a name has to change in both places. Each call replaces the
// whole style sheet, so it can be repeated when the theme changes.
void ReminderDetailDialog::apply_theme(const ThemeColors& colors) {
  setStyleSheet(style::build(
      QStringLiteral(
          "QLabel#wsReminderTitle { font-size: 17px; font-weight: bold; color: @text_primary; }"
          "QLabel#wsReminderBadge { color: #7d3c98; background: rgba(142, 68, 173, 0.12); font-size: 11px; "
          "font-weight: bold; border-radius: 6px; padding: 2px 8px; }"
          "QFrame#wsReminderCard { background: @background; border: 1px solid @border; border-radius: 10px; }"
          "QLabel#wsReminderKey { font-size: 12px; color: @text_secondary; }"
          "QLabel#wsReminderValue { font-size: 13px; font-weight: 500; color: @text_primary; }"
          "QLabel#wsReminderHint { font-size: 12px; color: @text_secondary; }"
          "QPushButton#wsReminderDone { color: #ffffff; background: @success; border: none; border-radius: "
          "6px; padding: 6px 14px; }"
          "QPushButton#wsReminderReschedule { color: @primary; background: transparent; border: 1px solid "
          "@border; border-radius: 6px; padding: 6px 14px; }"
          "QPushButton#wsReminderDelete { color: @danger; background: transparent; border: 1px solid "
          "@border; border-radius: 6px; padding: 6px 14px; }"),
      colors));
}
