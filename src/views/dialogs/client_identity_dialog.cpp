/*
 * Builds the identity form, fills it from a normalized copy of the given identity and reads it
 * back through current_identity(), the shared route from fields to data for the limitation dates,
 * the suggested file number, the unsaved check and saving. Edits to the name, ID number or
 * incident date go to on_identity_source_changed(), where file_by_hand_ helps decide whether the
 * file number may be replaced. The date fields signal changes and unreadable text, and both
 * refresh one shared error label. Construction has a fixed order: build the widgets, load them,
 * take a snapshot, then compute and style.
 */
#include "views/dialogs/client_identity_dialog.h"

#include <QClipboard>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ui/style_builder.h"
#include "platform/prompter.h"
#include "views/dialogs/optional_date_edit.h"

namespace {

// Joins the opposing parties on their single-line field. Reading back looks for the bare
// semicolon, so "A;B" typed without the space also becomes two lines.
const QString kPartiesSeparator = QStringLiteral("; ");

// Puts the value in place of every {field} marker: field "case" with value "X" turns "{case}" into
// "X". A translation without the marker comes back unchanged.
QString fill(QString text, const QString& field, const QString& value) {
  return text.replace(QLatin1Char('{') + field + QLatin1Char('}'), value);
}

}  // namespace

ClientIdentityDialog::ClientIdentityDialog(std::function<QString(const QString&)> translator,
                                           const sw::ClientIdentity& identity, const QString& case_name,
                                           bool may_place, const ThemeManager* theme, QWidget* parent)
    : QDialog(parent), translator_(std::move(translator)), identity_(identity.normalized()), theme_(theme) {
  // load() writes into widgets that build() creates, so the two cannot be swapped.
  build(case_name, may_place);
  load(identity_);
  // The snapshot comes from the fields and not from identity_, so a file number that load()
  // suggested belongs to the starting state and does not count as an unsaved change.
  opened_with_ = current_identity();
  update_prescription();
  apply_theme(style::colors_of(theme_));
}

// Creates the widgets from top to bottom and connects them last, when the fields that the handlers
// read exist. may_place only enables or disables the two place buttons; they are shown either way.
void ClientIdentityDialog::build(const QString& case_name, bool may_place) {
  setWindowTitle(t(QStringLiteral("Client identity title")));
  setModal(false);
  setMinimumWidth(MIN_WIDTH);
  setMaximumWidth(MAX_WIDTH);
  setLayoutDirection(Qt::RightToLeft);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(18, 16, 18, 16);
  root->setSpacing(12);

  heading_ = new QLabel(t(QStringLiteral("Client identity title")), this);
  heading_->setObjectName(QStringLiteral("clientIdentityHeading"));
  root->addWidget(heading_);
  if (!case_name.isEmpty()) {
    auto* case_line =
        new QLabel(fill(t(QStringLiteral("Client identity case")), QStringLiteral("case"), case_name), this);
    // The case name is data, and a label left on automatic format would render markup found in it.
    case_line->setTextFormat(Qt::PlainText);
    muted_labels_ << case_line;
    root->addWidget(case_line);
  }
  auto* guidance = new QLabel(t(QStringLiteral("Client identity guidance")), this);
  guidance->setWordWrap(true);
  muted_labels_ << guidance;
  root->addWidget(guidance);

  auto* form = new QFormLayout;
  form->setSpacing(10);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto line = [this](const char* placeholder) {
    auto* edit = new QLineEdit(this);
    edit->setPlaceholderText(t(QString::fromLatin1(placeholder)));
    return edit;
  };
  // Puts a field and its small buttons on one form row. The field has stretch 1 and takes the
  // width the buttons leave; the layout makes holder the parent of them all.
  auto row = [this, form](const char* label, QWidget* field, std::initializer_list<QWidget*> extras) {
    auto* holder = new QWidget(this);
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    box->addWidget(field, 1);
    for (QWidget* extra : extras) box->addWidget(extra);
    form->addRow(t(QString::fromLatin1(label)), holder);
  };

  name_edit = line("Client identity name placeholder");
  place_name_button = new QToolButton(this);
  place_name_button->setText(t(QStringLiteral("Client identity place name")));
  // make_copy_button() copies the pointer it is given, so name_edit must be assigned before this
  // call. The ID and file number rows depend on the same order.
  row("Client identity name", name_edit, {make_copy_button(name_edit), place_name_button});

  id_edit = line("Client identity id placeholder");
  place_id_button = new QToolButton(this);
  place_id_button->setText(t(QStringLiteral("Client identity place id")));
  place_id_button->setToolTip(t(QStringLiteral("Client identity place id tip")));
  row("Client identity id", id_edit, {make_copy_button(id_edit), place_id_button});

  file_edit = line("Client identity file placeholder");
  suggest_button = new QToolButton(this);
  suggest_button->setText(t(QStringLiteral("Client identity suggest")));
  suggest_button->setToolTip(t(QStringLiteral("Client identity suggest tip")));
  row("Client identity file number", file_edit, {make_copy_button(file_edit), suggest_button});

  court_edit = line("Client identity court placeholder");
  form->addRow(t(QStringLiteral("Client identity court")), court_edit);
  parties_two_edit = line("Client identity parties two placeholder");
  form->addRow(t(QStringLiteral("Client identity parties two")), parties_two_edit);

  // Without a theme the date fields start with a null palette and get their colours from the
  // constructor's apply_theme() call.
  const ThemeColors* colors = theme_ ? &theme_->colors() : nullptr;
  birth_date = new OptionalDateEdit(translator_, this, colors);
  id_issue_date = new OptionalDateEdit(translator_, this, colors);
  incident_date = new OptionalDateEdit(translator_, this, colors);
  form->addRow(t(QStringLiteral("Client identity birth date")), birth_date);
  form->addRow(t(QStringLiteral("Client identity id issue date")), id_issue_date);
  form->addRow(t(QStringLiteral("Client identity incident date")), incident_date);
  root->addLayout(form);

  date_error = new QLabel(this);
  date_error->setObjectName(QStringLiteral("clientIdentityDateError"));
  date_error->setWordWrap(true);
  date_error->hide();
  root->addWidget(date_error);

  prescription_box_ = new QFrame(this);
  prescription_box_->setObjectName(QStringLiteral("clientPrescriptionBox"));
  auto* box = new QVBoxLayout(prescription_box_);
  box->setContentsMargins(12, 10, 12, 10);
  box->setSpacing(6);
  prescription_title_ =
      new QLabel(t(QStringLiteral("Client identity prescription title")), prescription_box_);
  prescription_bodily = new QLabel(prescription_box_);
  prescription_bituach = new QLabel(prescription_box_);
  for (QLabel* label : {prescription_title_, prescription_bodily, prescription_bituach}) {
    label->setWordWrap(true);
    box->addWidget(label);
  }
  root->addWidget(prescription_box_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  save_button = new QPushButton(t(QStringLiteral("Save")), this);
  cancel_button = new QPushButton(t(QStringLiteral("Cancel")), this);
  // Return commits a typed date; it must not save the dialog too.
  save_button->setAutoDefault(false);
  cancel_button->setAutoDefault(false);
  buttons->addWidget(save_button);
  buttons->addWidget(cancel_button);
  root->addLayout(buttons);

  place_name_button->setEnabled(may_place);
  place_id_button->setEnabled(may_place);

  connect(save_button, &QPushButton::clicked, this, [this] { save(); });
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  // An empty name is ignored silently, while the ID button below explains why nothing was placed.
  // Both send the trimmed field text as typed, not the normalized identity.
  connect(place_name_button, &QToolButton::clicked, this, [this] {
    const QString name = name_edit->text().trimmed();
    if (!name.isEmpty()) emit place_name_requested(name);
  });
  connect(place_id_button, &QToolButton::clicked, this, [this] {
    const QString id = id_edit->text().trimmed();
    if (id.isEmpty()) {
      platform::prompter().information(this, t(QStringLiteral("Notice")),
                                       t(QStringLiteral("Client identity place empty id")));
      return;
    }
    emit place_id_requested(id);
  });
  connect(suggest_button, &QToolButton::clicked, this, [this] { suggest_file_number(); });
  // Only the user's own edits count; text the dialog writes does not.
  connect(file_edit, &QLineEdit::textEdited, this, [this] { file_by_hand_ = true; });
  connect(name_edit, &QLineEdit::textEdited, this, [this] { on_identity_source_changed(); });
  connect(id_edit, &QLineEdit::textEdited, this, [this] { on_identity_source_changed(); });
  // The incident date feeds two results, the suggested file number and the limitation dates, so
  // both are refreshed.
  connect(incident_date, &OptionalDateEdit::dateChanged, this, [this] {
    on_identity_source_changed();
    update_prescription();
  });
  // Either signal from one field rechecks all three, so correcting one date does not hide the
  // message while another is still unreadable.
  for (OptionalDateEdit* field : {birth_date, id_issue_date, incident_date}) {
    connect(field, &OptionalDateEdit::invalidDateTyped, this, [this] { update_date_error(); });
    connect(field, &OptionalDateEdit::dateChanged, this, [this] { update_date_error(); });
  }
}

// The handler reads the field at click time, so it copies the current text. A blank field leaves
// the clipboard as it was.
QToolButton* ClientIdentityDialog::make_copy_button(QLineEdit* source) {
  auto* button = new QToolButton(this);
  button->setText(t(QStringLiteral("Client identity copy")));
  button->setToolTip(t(QStringLiteral("Client identity copy tip")));
  connect(button, &QToolButton::clicked, this, [source] {
    const QString text = source->text().trimmed();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
  });
  return button;
}

// Fills the fields with setText(), which does not emit textEdited, so loading never marks the file
// number as typed by hand.
void ClientIdentityDialog::load(const sw::ClientIdentity& identity) {
  name_edit->setText(identity.client_name);
  id_edit->setText(identity.id_number);
  court_edit->setText(identity.court_name);
  // A stored file number wins; a suggestion is shown only when there is none.
  file_edit->setText(identity.file_number.isEmpty() ? identity.suggest_file_number() : identity.file_number);
  parties_two_edit->setText(identity.parties_two.split(QLatin1Char('\n')).join(kPartiesSeparator));
  birth_date->set_iso_date(identity.birth_date);
  id_issue_date->set_iso_date(identity.id_issue_date);
  incident_date->set_iso_date(identity.incident_date);
  // A stored number is treated like a typed one, so later edits to the name, ID number or incident
  // date leave it alone.
  file_by_hand_ = !identity.file_number.isEmpty();
}

// Date fields contribute only their iso_date(); text still being typed there has to be committed
// first, as save() does.
sw::ClientIdentity ClientIdentityDialog::current_identity() const {
  sw::ClientIdentity identity;
  identity.client_name = name_edit->text();
  identity.id_number = id_edit->text();
  identity.file_number = file_edit->text();
  identity.birth_date = birth_date->iso_date();
  identity.id_issue_date = id_issue_date->iso_date();
  identity.incident_date = incident_date->iso_date();
  identity.court_name = court_edit->text();
  // Reverses the join in load(): the lines "A" and "B" are shown as "A; B" and become "A", a
  // newline and " B" before normalized() runs.
  identity.parties_two = parties_two_edit->text().replace(QLatin1Char(';'), QLatin1Char('\n'));
  // These two values have no field here. They are carried over from the opening identity, since
  // saving would otherwise blank them.
  identity.judge_name = identity_.judge_name;
  identity.parties_one = identity_.parties_one;
  return identity.normalized();
}

// Replaces whatever the file number field holds, including a number typed by hand. Clearing
// file_by_hand_ afterwards lets later edits keep the suggestion up to date.
void ClientIdentityDialog::suggest_file_number() {
  sw::ClientIdentity identity = current_identity();
  // The suggestion is computed from an identity without a file number, so the old number cannot
  // influence it.
  identity.file_number.clear();
  file_edit->setText(identity.suggest_file_number());
  file_by_hand_ = false;
}

// A number typed by hand is kept, unless the field has been emptied. In that case the next edit of
// a source field fills it again and returns it to automatic updating.
void ClientIdentityDialog::on_identity_source_changed() {
  if (!file_by_hand_ || file_edit->text().trimmed().isEmpty()) suggest_file_number();
}

// Computes from the fields as they stand, so the box follows unsaved edits too.
void ClientIdentityDialog::update_prescription() {
  const sw::PrescriptionSummary summary = sw::compute_prescription(current_identity());
  // With no incident date there is nothing to count from: the first line asks for the date, and
  // the second is emptied so that no earlier result stays visible.
  if (!summary.has_incident()) {
    prescription_bodily->setText(t(QStringLiteral("Client identity prescription need incident")));
    prescription_bituach->setText(QString());
    return;
  }
  const sw::Translator translate = [this](const QString& key) { return t(key); };
  auto line = [&](const char* key, const std::optional<QDate>& due) {
    // Fills {due} first and then {left} in the result, so a translation may place the two in any
    // order.
    QString text = fill(t(QString::fromLatin1(key)), QStringLiteral("due"), sw::format_display_date(due));
    return fill(text, QStringLiteral("left"), sw::period_left_label(due, std::nullopt, translate));
  };
  prescription_bodily->setText(line("Client identity prescription bodily", summary.bodily_due));
  prescription_bituach->setText(line("Client identity prescription bituach", summary.bituach_due));
}

// Derives the text and visibility from the fields' present state, so it can be called at any time
// and in any order.
void ClientIdentityDialog::update_date_error() {
  const bool any_invalid = birth_date->has_invalid_text() || id_issue_date->has_invalid_text() ||
                           incident_date->has_invalid_text();
  date_error->setText(any_invalid ? t(QString::fromLatin1(OptionalDateEdit::INVALID_DATE_KEY)) : QString());
  date_error->setVisible(any_invalid);
}

// Typed date text is checked first because current_identity() does not see it until it is
// committed. The rest compares normalized identities, so an edit that normalizes to the same value
// is not a change.
bool ClientIdentityDialog::has_unsaved_changes() const {
  for (const OptionalDateEdit* field : {birth_date, id_issue_date, incident_date})
    if (field->has_typed_text()) return true;
  return current_identity() != opened_with_;
}

bool ClientIdentityDialog::save() {
  // Text typed into a date field and not yet committed counts as typed.
  OptionalDateEdit* refused = nullptr;
  // The commit stands first in the condition so that it runs for every field, even after one was
  // refused. Only the first refused field is remembered: if the issue and incident dates are both
  // unreadable, the issue date gets the focus.
  for (OptionalDateEdit* field : {birth_date, id_issue_date, incident_date})
    if (!field->commit_typed_text() && !refused) refused = field;
  update_date_error();
  if (refused) {
    platform::prompter().warning(this, t(QStringLiteral("Notice")),
                                 t(QString::fromLatin1(OptionalDateEdit::INVALID_DATE_KEY)));
    refused->line_edit()->setFocus();
    refused->line_edit()->selectAll();
    return false;
  }
  // The identity is read after the commits, so it holds the dates just typed. Without a handler
  // nothing is stored and the dialog simply accepts.
  if (save_handler_) {
    const QString error = save_handler_(current_identity());
    if (!error.isEmpty()) {
      platform::prompter().warning(this, t(QStringLiteral("Error")), error);
      return false;
    }
  }
  accept();
  return true;
}

// Places the dialog over the window's edge, 20 pixels inside its frame, and keeps it on the screen
// that holds the window's centre. Without a window it starts from the fixed point 40, 80 on the
// primary screen.
void ClientIdentityDialog::position_beside_host(QWidget* window) {
  adjustSize();
  // The limits are applied last, so the width stays between MIN_WIDTH and MAX_WIDTH: a hint of 700
  // gives 580 and one of 400 gives 520. The resize must come before the position, which uses
  // width() and height().
  const QSize size =
      sizeHint().expandedTo(minimumSizeHint()).boundedTo(maximumSize()).expandedTo(minimumSize());
  resize(size);
  QScreen* screen = nullptr;
  int x = 40;
  int y = 80;
  if (window) {
    const QRect frame = window->frameGeometry();
    screen = QGuiApplication::screenAt(frame.center());
    x = window->layoutDirection() == Qt::RightToLeft ? frame.left() + 20 : frame.right() - width() - 20;
    // An eighth of the window's height, but at least 72 pixels: a height of 960 gives 120, while
    // 400 would give 50 and so uses 72.
    y = frame.top() + std::max(72, frame.height() / 8);
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry().adjusted(8, 8, -8, -8);
    // QRect::right() is the last pixel inside, hence the + 1: with a right edge of 1911 and a
    // width of 580, x is at most 1332. If the dialog is larger than the area, the outer max keeps
    // its left and top edges visible.
    x = std::max(area.left(), std::min(x, area.right() - width() + 1));
    y = std::max(area.top(), std::min(y, area.bottom() - height() + 1));
  }
  move(x, y);
}

// Needs the widgets from build(). Colours come from the argument, but dark or light is taken from
// theme_, and a null theme counts as light.
void ClientIdentityDialog::apply_theme(const ThemeColors& colors) {
  auto c = [&](const char* key) { return style::color(colors, QString::fromLatin1(key)); };
  const bool dark = theme_ && theme_->is_dark();
  setStyleSheet(
      QStringLiteral("ClientIdentityDialog { background: %1; }"
                     "QLabel { background: transparent; color: %2; }"
                     "QLineEdit { background: %3; color: %2; border: 1px solid %4; border-radius: 8px; "
                     "padding: 4px 8px; }"
                     "QLabel#clientIdentityDateError { color: %5; font-weight: 600; }")
          .arg(c("background"), c("text_primary"), c("surface"), c("border"),
               colors.value(QStringLiteral("danger"), QStringLiteral("#b4232e"))));
  heading_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 800;"));
  // A label's own style sheet overrides the dialog-wide QLabel rule, which would give these lines
  // the primary text colour.
  for (QLabel* label : muted_labels_)
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c("text_secondary")));
  const QString fill_color =
      dark ? colors.value(QStringLiteral("overlay"), QStringLiteral("rgba(96, 165, 250, 0.12)"))
           : QStringLiteral("#F0F7FF");
  const QString frame_color =
      dark ? colors.value(QStringLiteral("primary"), QStringLiteral("#60a5fa")) : QStringLiteral("#BFDBFE");
  const QString title_color = dark ? QStringLiteral("#93c5fd") : QStringLiteral("#1E40AF");
  const QString line_color = dark ? c("text_primary") : QStringLiteral("#1a2332");
  prescription_box_->setStyleSheet(
      QStringLiteral(
          "QFrame#clientPrescriptionBox { background: %1; border: 1px solid %2; border-radius: 10px; }")
          .arg(fill_color, frame_color));
  prescription_title_->setStyleSheet(QStringLiteral("color: %1; font-weight: 800;").arg(title_color));
  for (QLabel* label : {prescription_bodily, prescription_bituach})
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(line_color));
  for (OptionalDateEdit* field : {birth_date, id_issue_date, incident_date}) field->apply_theme(colors);
}
