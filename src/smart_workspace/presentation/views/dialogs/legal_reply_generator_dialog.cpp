/*
 * Collects the data for one legal reply draft in a form and hands it to the workspace service,
 * which creates the document. run_legal_reply_generator gathers templates, ranked decision PDFs
 * and case details into a defaults map, runs the dialog and passes its request on. The constructor
 * fixes the reply kind first, since the hint, rows and default title depend on it, then builds the
 * widgets and lays a preloaded decision over them. The string field names tie the parts together:
 * one name is the key in the defaults, in the map of line edits and in the lookups of to_request.
 * Until the request is built, the widgets hold the state, so accept changes the template by
 * changing the combo box selection.
 */
#include "smart_workspace/presentation/views/dialogs/legal_reply_generator_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "core/ui/style_builder.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/court_decision_parser.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/application/legal_reply_text_suggester.h"
#include "smart_workspace/application/party_title.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/deadlines/legal_reply_types.h"

namespace {

// Also serves as the mark of an untouched title: apply_preloaded_decision and read_decision
// replace the title while it still equals this text.
const QString kDefaultTitle = QStringLiteral("תגובה לבקשה");

// The line fields of the form, by the request's field names.
const QStringList& line_field_names() {
  // build_form creates one line edit per name here and reads its starting text from the defaults
  // under the same key. Code that writes fields["x"]-> relies on the name being listed, because a
  // missing key would give a null pointer; field() alone tolerates an unknown name.
  static const QStringList names = {"output_filename",
                                    "date_text",
                                    "case_number",
                                    "court_name",
                                    "file_name",
                                    "judge_name",
                                    "id_number",
                                    "branch_office",
                                    "department",
                                    "accident_date",
                                    "decision_date",
                                    "third_party_notifier",
                                    "third_party_notifier_label",
                                    "third_party_notifier_address",
                                    "third_party_notifier_phone",
                                    "party_three_address",
                                    "party_three_phone",
                                    "party_three_extra_address",
                                    "party_three_extra_phone",
                                    "lawyer_name",
                                    "lawyer_license",
                                    "lawyer_office_address",
                                    "lawyer_phone",
                                    "lawyer_fax",
                                    "lawyer_email",
                                    "party_one_address",
                                    "party_two_address",
                                    "party_two_phone",
                                    "party_two_email",
                                    "party_two_extra_address",
                                    "party_two_extra_phone",
                                    "party_two_extra_fax",
                                    "policy_number",
                                    "request_title"};
  return names;
}

// One row of a kind's form: a section title (name empty), a line field, or a party list ("#1".."#3").
struct Row {
  QString label;
  QString name;
  // Read for line fields only; build_form ignores it for section titles and party lists.
  QString placeholder;
};

// The order of the rows is their order on the form. A kind that matches neither comparison gets
// the court layout at the end. Each plain name must also be in line_field_names(), since
// build_form dereferences the edit it finds under that name.
QList<Row> kind_rows(const QString& kind) {
  if (kind == sw::REPLY_TYPE_BITUACH)
    return {{"שם המבוטח / מרשה", "#1", {}},
            {"ת.ז.", "id_number", {}},
            {"מספר תיק / תביעה", "case_number", {}},
            {"סניף ביטוח לאומי", "branch_office", "למשל: נצרת"},
            {"ענף / מחלקה", "department", "למשל: ענף ועדות רפואיות"},
            {"תאריך תאונה", "accident_date", "DD/MM/YYYY"},
            {"תאריך החלטת הוועדה", "decision_date", "DD/MM/YYYY"}};
  // Request fields are reused under other labels here: "department" takes the fax or contact
  // details and "branch_office" the department or bureau. A change to how either field is used
  // therefore touches more than one kind of form.
  if (kind == sw::REPLY_TYPE_INTERIOR)
    return {{"שם המבקש / מרשה", "#1", {}},
            {"ת.ז.", "id_number", {}},
            {"מספר בקשה / התאזרחות", "case_number", {}},
            {"מחלקה / לשכה", "branch_office", "למשל: מחלקת אשרות (התאזרחות) …"},
            {"פקס / פרטי התקשרות", "department", "למשל: 02-6294444 / מייל"},
            {"תאריך מכתב הסירוב", "decision_date", "DD.MM.YYYY"}};
  // The only layout that shows party lists "#2" and "#3". The other kinds still own those editors,
  // hidden, and to_request reads them all the same.
  return {{"מספר תיק", "case_number", {}},
          {"שם בית משפט", "court_name", "למשל: השלום בנצרת"},
          {"שם תיק / כותרת", "file_name", {}},
          {"שם שופט/ת", "judge_name", {}},
          {"ת.ז. צד א׳", "id_number", {}},
          {"צד א׳ (תואר + שם)", "#1", {}},
          {"צד ב׳ (תואר + שם)", "#2", {}},
          {"צד ג׳ / הודעת צד שלישי (אופציונלי)", {}, {}},
          {"המודיע/ה", "third_party_notifier", "למשל: קרנית — קרן לפיצוי נפגעי תאונות דרכים"},
          {"תפקיד (המודיע/ה)", "third_party_notifier_label", "המודיעה / המודיע"},
          {"כתובת המודיע/ה", "third_party_notifier_address", {}},
          {"טל המודיע/ה", "third_party_notifier_phone", {}},
          {"צד ג׳", "#3", {}},
          {"כתובת צד ג׳ (ראשון)", "party_three_address", {}},
          {"טל צד ג׳", "party_three_phone", {}},
          {"כתובת צד ג׳ נוסף", "party_three_extra_address", {}},
          {"טל צד ג׳ נוסף", "party_three_extra_phone", {}},
          {"פרטי עורך דין, כתובות וקשר (נשמרים לתיק)", {}, {}},
          {"שם עורך הדין", "lawyer_name", "למשל: ישראל ישראלי"},
          {"מספר רישיון", "lawyer_license", {}},
          {"כתובת משרד עוה\"ד", "lawyer_office_address", {}},
          {"טל עוה\"ד", "lawyer_phone", {}},
          {"פקס עוה\"ד", "lawyer_fax", {}},
          {"דוא״ל עוה\"ד", "lawyer_email", {}},
          {"כתובת צד א׳", "party_one_address", {}},
          {"כתובת צד ב׳ (ראשון)", "party_two_address", {}},
          {"טל צד ב׳", "party_two_phone", {}},
          {"דוא״ל צד ב׳", "party_two_email", {}},
          {"כתובת נתבע נוסף", "party_two_extra_address", {}},
          {"טל נתבע נוסף", "party_two_extra_phone", {}},
          {"פקס נתבע נוסף", "party_two_extra_fax", {}},
          {"מספר פוליסה", "policy_number", {}}};
}

// Follows the same order of cases as kind_rows, with the court text as the fallback, so hint and
// rows agree for any kind.
QString hint_for(const QString& kind) {
  if (kind == sw::REPLY_TYPE_BITUACH)
    return QStringLiteral(
        "כותרת התיק נמשכת מזהות התיק. תבנית המבנה קובעת סגנון בלבד — לא מעתיקים טקסט ישן של בקשה/תגובה "
        "מלאה.");
  if (kind == sw::REPLY_TYPE_INTERIOR)
    return QStringLiteral(
        "פרטי הפנייה נמשכים מזהות התיק. תבנית המבנה מלמדת סגנון — הכותרת והנוסח משתנים לכל מסמך.");
  return QStringLiteral(
      "מלאו פעם אחת את כותרת התיק + פרטי עוה\"ד/כתובות. ליד כל שם בחרו תואר: מר/גב׳ לאדם; ללא לפלוני; "
      "חברה/מדינה "
      "בלי מר/גב׳. ההחלטה האחרונה בתיק נבחרת ונקראת אוטומטית (אפשר להחליף). סגנון חתימה/פרטי עוה\"ד נלמד "
      "מקבצי "
      "וורד קודמים בתיק כשיש. אם יש הודעת צד ג׳ — מלאו המודיע/ה וצדדי ג׳.");
}

QString section_for(const QString& kind) {
  if (kind == sw::REPLY_TYPE_BITUACH) return QStringLiteral("פרטי תיק / מבוטח (קבועים)");
  if (kind == sw::REPLY_TYPE_INTERIOR) return QStringLiteral("פרטי פנייה (קבועים)");
  return QStringLiteral("כותרת התיק (קבועה — צדדים / בית משפט / מספר תיק)");
}

// top is the margin above the text in pixels. The label starts without a parent; adding it to the
// installed form layout gives it one, which then owns it.
QLabel* section_label(const QString& text, int top) {
  auto* label = new QLabel(text);
  label->setStyleSheet(QStringLiteral("font-weight: 600; margin-top: %1px;").arg(top));
  return label;
}

// Tries the variant as a list first and falls back to Qt's string list conversion when that yields
// nothing. A missing key gives an empty list. Entries are not trimmed here, because
// _PartyListEditor trims names and skips blank ones.
QStringList string_list(const QVariant& v) {
  QStringList out;
  for (const QVariant& item : v.toList()) out << item.toString();
  if (out.isEmpty() && v.canConvert<QStringList>()) out = v.toStringList();
  return out;
}

const QString kTitleTooltip = QStringLiteral(
    "פלוני/חברה/מדינה — ללא מר/גב׳.\nאדם רגיל — בחרו מר או גב׳.\nאוטומטי מזהה פלוני / חברה / רשות.");

}  // namespace

// --- party list editor ---

_PartyListEditor::_PartyListEditor(const QString& placeholder, const QStringList& names,
                                   const QStringList& titles, QWidget* parent)
    : QWidget(parent), placeholder_(placeholder) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(6);
  // Party rows get a layout of their own above the button, so rows added later stay above it.
  rows_ = new QVBoxLayout;
  rows_->setSpacing(6);
  outer->addLayout(rows_);
  add_button = new QPushButton(QStringLiteral("הוסף צד"), this);
  add_button->setObjectName(QStringLiteral("wsPartyAddButton"));
  add_button->setCursor(Qt::PointingHandCursor);
  add_button->setMinimumHeight(32);
  outer->addWidget(add_button);
  // add_row returns the new line edit so that the cursor can move straight into it.
  connect(add_button, &QPushButton::clicked, this,
          [this] { platform::guarded("REPLY", [this] { add_row()->setFocus(); }); });
  // Names and titles are paired by index, and blank names are skipped without shifting the
  // pairing. Names {A, "", B} with titles {x, y, z} give the rows A/x and B/z. A title list that
  // is too short is filled up with TITLE_AUTO.
  int made = 0;
  for (qsizetype i = 0; i < names.size(); ++i)
    if (!names[i].trimmed().isEmpty()) {
      add_row(names[i].trimmed(), titles.value(i, sw::TITLE_AUTO));
      ++made;
    }
  // The editor keeps at least one row, so there is always a place to type; remove_row holds to the
  // same rule.
  if (made == 0) add_row();
}

// Builds one row and appends it to row_widgets_, name_edits and title_boxes together. Index i must
// mean the same row in all three lists, since remove_row and titles() use one index across them.
QLineEdit* _PartyListEditor::add_row(const QString& name, const QString& title) {
  auto* row = new QWidget(this);
  row->setMinimumHeight(34);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(6);
  auto* box = new QComboBox(row);
  box->setFixedHeight(30);
  box->setMinimumWidth(96);
  box->setMaximumWidth(120);
  for (const auto& [value, label] : sw::TITLE_CHOICES()) box->addItem(label, value);
  // Looks the title up by its stored value, not by its visible label. A value that is not among
  // the choices falls back to the first entry.
  int at = -1;
  for (int i = 0; i < box->count(); ++i)
    if (box->itemData(i).toString() == title) at = i;
  box->setCurrentIndex(at < 0 ? 0 : at);
  box->setToolTip(kTitleTooltip);
  auto* edit = new QLineEdit(name, row);
  edit->setMinimumHeight(30);
  edit->setClearButtonEnabled(true);
  edit->setPlaceholderText(placeholder_);
  edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* remove = new QPushButton(QStringLiteral("הסר"), row);
  remove->setFixedWidth(52);
  remove->setMinimumHeight(30);
  remove->setCursor(Qt::PointingHandCursor);
  h->addWidget(box);
  h->addWidget(edit, 1);
  h->addWidget(remove);
  rows_->addWidget(row);
  row_widgets_ << row;
  name_edits << edit;
  title_boxes << box;
  // The handlers capture the widgets rather than a row number, because numbers shift when an
  // earlier row is removed.
  connect(edit, &QLineEdit::textChanged, this,
          [this, edit, box] { platform::guarded("REPLY", [&] { classify_row(edit, box); }); });
  connect(remove, &QPushButton::clicked, this,
          [this, row] { platform::guarded("REPLY", [&] { remove_row(row); }); });
  // The name was set before textChanged was connected, so a prefilled row has to be classified by
  // hand once.
  classify_row(edit, box);
  return edit;
}

// Only the tooltip changes. The combo box stays on TITLE_AUTO, so titles() still reports the
// automatic choice and not the kind found here. With an explicit title or a blank name the method
// does nothing.
void _PartyListEditor::classify_row(QLineEdit* edit, QComboBox* title) {
  if (title->currentData().toString() != sw::TITLE_AUTO || edit->text().trimmed().isEmpty()) return;
  const QString kind = sw::classify_party_kind(edit->text().trimmed());
  if (kind == sw::PARTY_ANONYMOUS)
    title->setToolTip(QStringLiteral("פלוני/פלונית — ללא מר/גב׳"));
  else if (kind == sw::PARTY_COMPANY)
    title->setToolTip(QStringLiteral("חברה/תאגיד — ללא מר/גב׳ (אפשר לבחור «חברת»)"));
  else if (kind == sw::PARTY_PUBLIC)
    title->setToolTip(QStringLiteral("מדינה/רשות — ללא מר/גב׳"));
}

void _PartyListEditor::remove_row(QWidget* row) {
  const qsizetype at = row_widgets_.indexOf(row);
  // A row that has already left the list can still exist until its deferred deletion runs; a late
  // call for it ends here.
  if (at < 0) return;
  // The last row is emptied instead of removed. With a single row its index is 0 in each list.
  if (row_widgets_.size() == 1) {
    name_edits[0]->clear();
    title_boxes[0]->setCurrentIndex(0);
    return;
  }
  // The same index goes from all three lists, or names and titles would pair up wrongly
  // afterwards.
  row_widgets_.removeAt(at);
  name_edits.removeAt(at);
  title_boxes.removeAt(at);
  // The call comes from the clicked signal of a button inside this row, so deleting the row at
  // once would destroy the sender while it is still emitting. deleteLater waits for the event
  // loop, and hide takes the row off the screen until then.
  row->hide();
  row->deleteLater();
}

// Returns the trimmed names in row order without the blank rows, so the result can be shorter than
// the number of rows, or empty.
QStringList _PartyListEditor::values() const {
  QStringList out;
  for (QLineEdit* e : name_edits)
    if (!e->text().trimmed().isEmpty()) out << e->text().trimmed();
  return out;
}

// Skips exactly the rows that values() skips, so entry i here belongs to entry i there. With rows
// A, blank and B, both lists have two entries, and the second title comes from the third row.
QStringList _PartyListEditor::titles() const {
  QStringList out;
  for (qsizetype i = 0; i < name_edits.size(); ++i) {
    if (name_edits[i]->text().trimmed().isEmpty()) continue;
    const QVariant value = title_boxes[i]->currentData();
    // The data is invalid when the box has no current item; the automatic title stands in for it.
    out << (value.isValid() ? value.toString() : sw::TITLE_AUTO);
  }
  return out;
}

// --- the dialog ---

LegalReplyGeneratorDialog::LegalReplyGeneratorDialog(sw::Translator translator,
                                                     const Choices& template_choices,
                                                     const QVariantMap& defaults, const QString& reply_type,
                                                     const Choices& decision_choices,
                                                     ThemeManager* theme_manager, QWidget* parent)
    : QDialog(parent), translator_(std::move(translator)), theme_manager_(theme_manager) {
  // A blank argument defers to the "reply_type" default. This has to come before build_form, which
  // picks the hint, rows, title and decision section by reply_type_.
  reply_type_ = sw::normalize_reply_type(
      reply_type.trimmed().isEmpty() ? defaults.value("reply_type").toString() : reply_type);
  setWindowTitle(QStringLiteral("טיוטת ") + sw::REPLY_TYPE_LABELS_HE().value(reply_type_));
  setLayoutDirection(Qt::RightToLeft);
  setMinimumWidth(560);
  setMaximumWidth(720);
  // Caps the height at 88% of the usable screen height, but not below 420: a height of 1000 gives
  // 880, while 400 would give 352 and so becomes 420. The form sits in a scroll area, so rows
  // beyond the cap stay reachable.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setMaximumHeight(std::max(420, int(screen->availableGeometry().height() * 0.88)));
  build_form(defaults, template_choices, decision_choices);
  apply_theme();
  // Must follow build_form, because it writes into the widgets created there and compares against
  // the title already placed in them.
  apply_preloaded_decision(defaults);
}

// First creates every input hidden, with its default text, then adds rows for those the kind
// needs. The hint and the buttons stay outside the scroll area, so they remain visible while the
// form scrolls.
void LegalReplyGeneratorDialog::build_form(const QVariantMap& d, const Choices& templates,
                                           const Choices& decisions) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 12);
  outer->setSpacing(8);
  auto* hint = new QLabel(hint_for(reply_type_), this);
  hint->setObjectName(QStringLiteral("wsLegalReplyHint"));
  hint->setWordWrap(true);
  outer->addWidget(hint);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  auto* inner = new QWidget(scroll);
  auto* form = new QFormLayout(inner);
  form->setContentsMargins(0, 0, 8, 0);
  form->setVerticalSpacing(8);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  scroll->setWidget(inner);
  outer->addWidget(scroll, 1);

  auto text = [&d](const char* key) { return d.value(QLatin1String(key)).toString(); };
  // Edits are created even for names the current kind does not show. A hidden edit keeps its
  // default and still goes into the request, so case data without a row is not lost. They are
  // hidden because a child of inner that is not in the layout would otherwise be drawn over the
  // form.
  for (const QString& name : line_field_names()) {
    auto* edit = new QLineEdit(text(name.toUtf8().constData()), inner);
    edit->hide();
    fields.insert(name, edit);
  }
  // The court name stands in for a missing branch office; to_request makes the opposite
  // substitution for a blank court name.
  if (text("branch_office").isEmpty()) fields["branch_office"]->setText(text("court_name"));
  if (text("third_party_notifier_label").isEmpty())
    fields["third_party_notifier_label"]->setText(QStringLiteral("המודיע/ה"));
  if (text("output_filename").isEmpty())
    fields["output_filename"]->setText(QStringLiteral("טיוטת תגובה.docx"));
  // Only the court title equals kDefaultTitle. The opening titles of the other two kinds therefore
  // count as deliberate and are kept when a decision brings a suggested title.
  if (text("request_title").isEmpty()) {
    const QString title = reply_type_ == sw::REPLY_TYPE_BITUACH ? QStringLiteral("ערר על אי-הפעלת תקנה 15")
                          : reply_type_ == sw::REPLY_TYPE_INTERIOR
                              ? QStringLiteral("בקשה לקבלת פרוטוקול שימוע ולבקשת הארכת מועד להגשת ערר פנימי")
                              : kDefaultTitle;
    fields["request_title"]->setText(title);
  }
  // Prefers the list under list_key and uses the single name under single_key only when that list
  // is empty. The editor stays hidden until show_field places it, and its values are read either
  // way.
  auto party_list = [&](const char* list_key, const char* single_key, const char* titles_key) {
    QStringList names = string_list(d.value(QLatin1String(list_key)));
    if (names.isEmpty() && !text(single_key).trimmed().isEmpty()) names << text(single_key);
    auto* editor =
        new _PartyListEditor(QString(), names, string_list(d.value(QLatin1String(titles_key))), inner);
    editor->hide();
    return editor;
  };
  parties_one = party_list("parties_one", "party_one", "parties_one_titles");
  parties_two = party_list("parties_two", "party_two", "parties_two_titles");
  parties_three = party_list("parties_three", "party_three", "parties_three_titles");

  // A widget hidden explicitly does not reappear with its parent, so it needs its own show(). It
  // already has inner as parent, so showing it does not open a separate window.
  auto show_field = [&](const QString& label, QWidget* w) {
    w->show();
    form->addRow(label, w);
  };
  template_box = new QComboBox(inner);
  for (const auto& [label, path] : templates) template_box->addItem(label, path);
  show_field(QStringLiteral("תבנית מבנה"), template_box);
  show_field(QStringLiteral("שם קובץ יעד"), fields["output_filename"]);
  language_box = new QComboBox(inner);
  language_box->addItem(QStringLiteral("עברית"), QStringLiteral("he"));
  language_box->addItem(QStringLiteral("العربية"), QStringLiteral("ar"));
  language_box->addItem(QStringLiteral("English"), QStringLiteral("en"));
  // findData returns -1 for a code that is not offered; max turns that into index 0, Hebrew. A
  // missing language asks for "he" directly.
  language_box->setCurrentIndex(
      std::max(0, language_box->findData(text("language").isEmpty() ? "he" : text("language"))));
  show_field(QStringLiteral("שפת פלט"), language_box);
  show_field(QStringLiteral("תאריך המסמך"), fields["date_text"]);
  form->addRow(section_label(section_for(reply_type_), 4));

  for (const Row& row : kind_rows(reply_type_)) {
    // The two special forms of name must be sorted out before the last branch: neither "" nor "#1"
    // is a key in fields, and the edit found there is dereferenced without a check.
    if (row.name.isEmpty()) {
      form->addRow(section_label(row.label, 8));
    } else if (row.name.startsWith(QLatin1Char('#'))) {
      show_field(row.label, row.name == "#1" ? parties_one : row.name == "#2" ? parties_two : parties_three);
    } else {
      fields[row.name]->setPlaceholderText(row.placeholder);
      show_field(row.label, fields[row.name]);
    }
  }
  // The decision widgets are created for the court kind only. Methods that can run for the other
  // kinds test the pointers before using them.
  if (reply_type_ == sw::REPLY_TYPE_COURT) {
    form->addRow(section_label(QStringLiteral("החלטת בית משפט / החלטה אחרת (קריאה מהתיק)"), 8));
    decision_box = new QComboBox(inner);
    // Index 0 stands for "no decision" and carries an empty path, so real decisions start at index
    // 1. apply_preloaded_decision and read_decision both depend on this.
    decision_box->addItem(QStringLiteral("— ללא בחירת החלטה —"), QString());
    for (const auto& [label, path] : decisions) decision_box->addItem(label, path);
    form->addRow(QStringLiteral("מסמך החלטה"), decision_box);
    read_decision_button = new QPushButton(QStringLiteral("קרא החלטה והצע נוסח"), inner);
    form->addRow(QString(), read_decision_button);
    connect(read_decision_button, &QPushButton::clicked, this,
            [this] { platform::guarded("REPLY", [this] { read_decision(); }); });
    summary_box = new QPlainTextEdit(inner);
    summary_box->setReadOnly(true);
    summary_box->setMinimumHeight(72);
    summary_box->setMaximumHeight(120);
    summary_box->setPlaceholderText(
        QStringLiteral("סיכום ההחלטה יופיע כאן לאחר הקריאה (מועד לתגובה, הוראות…)."));
    form->addRow(QStringLiteral("סיכום החלטה"), summary_box);
  }
  form->addRow(section_label(QStringLiteral("כותרת ותוכן (משתנים לכל מסמך)"), 8));
  show_field(reply_type_ == sw::REPLY_TYPE_BITUACH    ? QStringLiteral("נושא הערר")
             : reply_type_ == sw::REPLY_TYPE_INTERIOR ? QStringLiteral("הנדון")
                                                      : QStringLiteral("כותרת הבקשה/תגובה"),
             fields["request_title"]);
  auto* body_box = new QWidget(inner);
  auto* body_layout = new QVBoxLayout(body_box);
  body_layout->setContentsMargins(0, 0, 0, 0);
  body_edit = new QPlainTextEdit(text("reply_body"), body_box);
  body_edit->setMinimumHeight(110);
  body_edit->setMaximumHeight(180);
  suggest_button = new QPushButton(QStringLiteral("הצע נוסח אוטומטי"), body_box);
  connect(suggest_button, &QPushButton::clicked, this,
          [this] { platform::guarded("REPLY", [this] { suggest_body(); }); });
  body_layout->addWidget(body_edit);
  body_layout->addWidget(suggest_button);
  form->addRow(QStringLiteral("נוסח (אופציונלי)"), body_box);
  // The standard closing is used only when the defaults bring no signature; clearing the box later
  // leaves the signature empty in the request.
  signature_edit = new QPlainTextEdit(
      text("signature_text").isEmpty() ? QStringLiteral("בכבוד רב,\nעו\"ד") : text("signature_text"), inner);
  signature_edit->setMinimumHeight(56);
  signature_edit->setMaximumHeight(90);
  form->addRow(QStringLiteral("חתימה"), signature_edit);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_button = buttons->button(QDialogButtonBox::Ok);
  cancel_button = buttons->button(QDialogButtonBox::Cancel);
  ok_button->setMinimumWidth(90);
  cancel_button->setMinimumWidth(90);
  // The OK button goes through this class's accept(), which may refuse and keep the dialog open.
  // Cancel goes straight to QDialog::reject without any check.
  connect(buttons, &QDialogButtonBox::accepted, this,
          [this] { platform::guarded("REPLY", [this] { accept(); }); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
}

// Fills the form from a decision that was parsed before the dialog opened. It reads no file itself
// and works only with what the defaults map holds.
void LegalReplyGeneratorDialog::apply_preloaded_decision(const QVariantMap& d) {
  if (decision_box) {
    const QString wanted = d.value("decision_pdf_path").toString();
    const int at = wanted.isEmpty() ? -1 : decision_box->findData(wanted);
    // Index 0 is the entry for no decision, so only a higher index counts as found. If the wanted
    // path is blank or not listed, auto_read_decision selects the first real entry, provided there
    // is one.
    if (at > 0)
      decision_box->setCurrentIndex(at);
    else if (d.value("auto_read_decision").toBool() && decision_box->count() > 1)
      decision_box->setCurrentIndex(1);
  }
  const QString summary = d.value("decision_summary").toString();
  if (!summary.isEmpty() && summary_box) {
    QString shown = summary;
    const QString style = d.value("style_source_name").toString();
    if (!style.isEmpty()) shown += QStringLiteral("\n\n(סגנון משרד מקובץ: ") + style + QLatin1Char(')');
    summary_box->setPlainText(shown);
  }
  // The body is filled in order of preference: text already there, then the seed from the
  // decision, then the style sample. A seed rules out the sample even when existing text keeps the
  // seed from being used.
  const QString seed = d.value("decision_reply_seed").toString();
  if (!seed.isEmpty()) {
    if (body_edit->toPlainText().isEmpty()) body_edit->setPlainText(seed);
  } else if (body_edit->toPlainText().isEmpty() &&
             !d.value("style_body_sample").toString().trimmed().isEmpty()) {
    body_edit->setPlainText(d.value("style_body_sample").toString());
  }
  const QString suggested = d.value("decision_suggested_title").toString();
  const QString title = fields["request_title"]->text();
  // A title is replaced only if it is empty or still the default, so one supplied by the caller
  // survives.
  if (!suggested.isEmpty() && (title.isEmpty() || title == kDefaultTitle))
    fields["request_title"]->setText(suggested);
}

// Parses the selected decision and offers its contents to the form. A blank path ends it with a
// message, and so does a parse error, in both cases before any field has changed.
void LegalReplyGeneratorDialog::read_decision() {
  auto& ask = platform::prompter();
  const QString path = decision_box ? decision_box->currentData().toString() : QString();
  if (path.isEmpty()) {
    ask.information(this, QStringLiteral("החלטה"), QStringLiteral("יש לבחור מסמך החלטה מהרשימה."));
    return;
  }
  sw::CourtDecisionSummary s;
  try {
    s = sw::read_and_parse_decision_pdf(path, decision_box->currentText(), true);
  } catch (const std::exception& e) {
    ask.warning(this, QStringLiteral("החלטה"),
                QStringLiteral("נכשל בקריאת ההחלטה:\n") + QString::fromUtf8(e.what()));
    return;
  }
  // Without a clear decision the user is told, but the method goes on: the raw excerpt can still
  // fill the summary box, and the steps below skip an empty title or seed.
  if (!s.has_signal())
    ask.information(
        this, QStringLiteral("החלטה"),
        QStringLiteral(
            "לא זוהה תוכן החלטה ברור במסמך (ייתכן PDF סרוק ללא טקסט).\nניתן למלא כותרת ונוסח ידנית."));
  const QString summary = (s.summary_he.isEmpty() ? s.raw_excerpt : s.summary_he).trimmed();
  if (summary_box) summary_box->setPlainText(summary.isEmpty() ? QStringLiteral("(אין סיכום)") : summary);
  // Besides an empty or default title, one that begins with this prefix also counts as
  // replaceable, so reading another decision can put its own title in place of such a title.
  const QString title = fields["request_title"]->text().trimmed();
  if (!s.suggested_title.isEmpty() &&
      (title.isEmpty() || title == kDefaultTitle || title.startsWith(QStringLiteral("תגובה להחלטת"))))
    fields["request_title"]->setText(s.suggested_title);
  // An empty body takes the seed at once. Existing text is replaced only after a Yes, and No is
  // the default button, so confirming by reflex keeps what was written.
  if (!s.reply_seed_he.isEmpty()) {
    if (body_edit->toPlainText().trimmed().isEmpty()) {
      body_edit->setPlainText(s.reply_seed_he);
    } else if (ask.question(this, QStringLiteral("החלטה"),
                            QStringLiteral("כבר יש נוסח בתיבה. להחליף בנוסח המוצע מההחלטה?"),
                            platform::StdButton::Yes | platform::StdButton::No,
                            platform::StdButton::No) == platform::StdButton::Yes) {
      body_edit->setPlainText(s.reply_seed_he);
    }
  }
  // Both are filled only while blank, so values typed in or taken from the case win. The court
  // form has no row for decision_date; its hidden edit carries the value to to_request.
  if (fields["decision_date"]->text().trimmed().isEmpty()) fields["decision_date"]->setText(s.decision_date);
  if (fields["judge_name"]->text().trimmed().isEmpty()) fields["judge_name"]->setText(s.judge_name);
}

// Builds the proposal from the current inputs, using only the first name of each of the first two
// party lists; value(0) gives an empty string when a list is empty.
void LegalReplyGeneratorDialog::suggest_body() {
  sw::LegalReplyTextContext context;
  context.language = language();
  context.request_title = request_title();
  context.case_number = field("case_number");
  context.judge_name = field("judge_name");
  context.party_one = parties_one->values().value(0);
  context.party_two = parties_two->values().value(0);
  context.date_text = field("date_text");
  const QString proposal = sw::LegalReplyTextSuggester().suggest(context);
  // An empty proposal leaves the body as it is. Any other replaces the text without a question,
  // unlike read_decision, and beeps if there was text to replace.
  if (proposal.isEmpty()) return;
  if (!body_edit->toPlainText().trimmed().isEmpty()) QApplication::beep();
  body_edit->setPlainText(proposal);
}

// Checks the input before closing. Each early return skips QDialog::accept(), which keeps the
// dialog open with its contents so that the user can correct them.
void LegalReplyGeneratorDialog::accept() {
  auto& ask = platform::prompter();
  if (template_path().isEmpty()) {
    ask.warning(this, QStringLiteral("Notice"), QStringLiteral("יש לבחור תבנית מבנה DOCX."));
    return;
  }
  if (request_title().isEmpty()) {
    ask.warning(this, QStringLiteral("Notice"), QStringLiteral("יש להזין כותרת."));
    return;
  }
  // A file that is not a structure template is swapped for the bundled one of this reply kind. If
  // that file does not exist there is nothing to swap in, and the dialog stays open.
  if (!sw::is_structure_template(template_path())) {
    const QString system = sw::LegalDocxTemplateService::bundled_default_template_path(reply_type_);
    if (!QFileInfo(system).isFile()) {
      ask.warning(this, QStringLiteral("Notice"),
                  QStringLiteral("הקובץ שנבחר אינו תבנית מבנה (חסרים סמני כותרת/תוכן)."));
      return;
    }
    ask.information(this, QStringLiteral("תבנית מבנה"),
                    QStringLiteral("הקובץ שנבחר הוא מסמך מלא ולא תבנית מבנה.\n"
                                   "ייעשה שימוש בתבנית המערכת, וכותרת התיק תמולא מנתוני התיק.\n"
                                   "הכותרת והנוסח בלבד ישתנו."));
    // The swap is made by selecting the bundled template in the combo box, because template_path()
    // and therefore to_request read it from there. If it is not listed yet, it is inserted at
    // index 0 and selected there.
    int at = template_box->findData(system);
    if (at < 0) {
      template_box->insertItem(
          0, QStringLiteral("תבנית מערכת — ") + sw::REPLY_TYPE_LABELS_HE().value(reply_type_), system);
      at = 0;
    }
    template_box->setCurrentIndex(at);
  }
  QDialog::accept();
}

// Uses value() instead of the index operator, so an unknown name gives an empty string and adds no
// entry to the map. The text comes back trimmed.
QString LegalReplyGeneratorDialog::field(const QString& name) const {
  const QLineEdit* edit = fields.value(name);
  return edit ? edit->text().trimmed() : QString();
}

// An empty combo box has no current data, which becomes an empty path here; accept() rejects that.
QString LegalReplyGeneratorDialog::template_path() const {
  return template_box->currentData().toString().trimmed();
}
QString LegalReplyGeneratorDialog::output_filename() const { return field("output_filename"); }
QString LegalReplyGeneratorDialog::language() const {
  const QString code = language_box->currentData().toString().trimmed();
  return code.isEmpty() ? QStringLiteral("he") : code;
}
QString LegalReplyGeneratorDialog::request_title() const { return field("request_title"); }
QString LegalReplyGeneratorDialog::reply_body() const { return body_edit->toPlainText().trimmed(); }
QString LegalReplyGeneratorDialog::signature_text() const { return signature_edit->toPlainText().trimmed(); }

// Reads the widgets as they stand at the time of the call, so it must run while the dialog still
// exists. It validates nothing itself; the checks on template and title are in accept(). Fields
// the kind does not show are copied too, with their defaults.
LegalReplyDraftRequest LegalReplyGeneratorDialog::to_request() const {
  LegalReplyDraftRequest r;
  r.template_path = template_path();
  r.output_filename = output_filename();
  r.request_title = request_title();
  r.reply_body = reply_body();
  r.signature_text = signature_text();
  r.language = language();
  r.date_text = field("date_text");
  r.case_number = field("case_number");
  r.file_name = field("file_name");
  r.judge_name = field("judge_name");
  // If the court name is blank, the branch office is used. This matters for the kinds whose form
  // has a branch row but no court row.
  r.court_name = field("court_name").isEmpty() ? field("branch_office") : field("court_name");
  r.parties_one = parties_one->values();
  r.parties_two = parties_two->values();
  r.parties_three = parties_three->values();
  // The single names repeat the first entry of each list and are empty when the list is empty.
  r.party_one = r.parties_one.value(0);
  r.party_two = r.parties_two.value(0);
  r.party_three = r.parties_three.value(0);
  // Each title list matches its name list entry by entry, because values() and titles() leave out
  // the same rows.
  r.parties_one_titles = parties_one->titles();
  r.parties_two_titles = parties_two->titles();
  r.parties_three_titles = parties_three->titles();
  r.id_number = field("id_number");
  r.branch_office = field("branch_office");
  r.department = field("department");
  r.accident_date = field("accident_date");
  r.decision_date = field("decision_date");
  r.reply_type = reply_type_;
  r.lawyer_name = field("lawyer_name");
  r.lawyer_license = field("lawyer_license");
  r.lawyer_office_address = field("lawyer_office_address");
  r.lawyer_phone = field("lawyer_phone");
  r.lawyer_fax = field("lawyer_fax");
  r.lawyer_email = field("lawyer_email");
  r.party_one_address = field("party_one_address");
  r.party_two_address = field("party_two_address");
  r.party_two_phone = field("party_two_phone");
  r.party_two_email = field("party_two_email");
  r.party_two_extra_address = field("party_two_extra_address");
  r.party_two_extra_phone = field("party_two_extra_phone");
  r.party_two_extra_fax = field("party_two_extra_fax");
  r.policy_number = field("policy_number");
  r.party_three_address = field("party_three_address");
  r.party_three_phone = field("party_three_phone");
  r.party_three_extra_address = field("party_three_extra_address");
  r.party_three_extra_phone = field("party_three_extra_phone");
  r.third_party_notifier = field("third_party_notifier");
  r.third_party_notifier_address = field("third_party_notifier_address");
  r.third_party_notifier_phone = field("third_party_notifier_phone");
  r.third_party_notifier_label = field("third_party_notifier_label");
  return r;
}

// Takes the colours from the theme manager, or from the fixed light palette when the dialog was
// created without one, and passes them to the overload that sets the style sheet.
void LegalReplyGeneratorDialog::apply_theme() {
  static const ThemeColors fallback = {{"surface", "#ffffff"},        {"background", "#f5f7fa"},
                                       {"border", "#e0e4e8"},         {"text_primary", "#2c3e50"},
                                       {"text_secondary", "#6c757d"}, {"primary", "#2c5f8a"}};
  apply_theme(theme_manager_ ? theme_manager_->colors() : fallback);
}

void LegalReplyGeneratorDialog::apply_theme(const ThemeColors& colors) {
  // A palette without a "background" colour lets the buttons fall back to the surface colour.
  const QString button_bg =
      colors.value("background").isEmpty() ? QStringLiteral("@surface") : QStringLiteral("@background");
  setStyleSheet(style::build(
      QStringLiteral("QDialog { background: @surface; color: @text_primary; }"
                     "QLabel { color: @text_primary; }"
                     "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"
                     "QLineEdit, QPlainTextEdit, QComboBox { background: @background; color: @text_primary;"
                     " border: 1px solid @border; border-radius: 6px; padding: 4px 8px;"
                     " selection-background-color: @primary; selection-color: #ffffff; }"
                     "QComboBox QAbstractItemView { background: @surface; color: @text_primary;"
                     " selection-background-color: @primary; selection-color: #ffffff; }"
                     "QPushButton { background: ") +
          button_bg +
          QStringLiteral(
              "; color: @text_primary; border: 1px solid @border; border-radius: 6px; padding: 6px 10px; }"
              "QPushButton:hover { background: @primary; color: #ffffff; border-color: @primary; }"),
      colors));
}

// --- the reply flow's entry ---

QString run_legal_reply_generator(sw::WorkspaceService& service, const QString& workspace_id,
                                  const QString& decision_path, QWidget* parent,
                                  ThemeManager* theme_manager) {
  // Returns what the service reports for the created document. Cancelling and a failed creation
  // both return an empty string, but only the failure shows a warning first.
  auto& ask = platform::prompter();
  LegalReplyGeneratorDialog::Choices templates;
  for (const sw::AttachmentEntry& a : service.list_attachments_for_workspace(workspace_id, false))
    if (a.path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive))
      templates << qMakePair(a.display_name, a.path);
  const QString system = sw::LegalDocxTemplateService::bundled_default_template_path(sw::REPLY_TYPE_COURT);
  // Put at the front so that the bundled template is the one selected when the form opens; a combo
  // box selects the first item added to it.
  if (QFileInfo(system).isFile())
    templates.prepend(qMakePair(
        QStringLiteral("תבנית מערכת — ") + sw::REPLY_TYPE_LABELS_HE().value(sw::REPLY_TYPE_COURT), system));

  QList<sw::DecisionChoice> pdfs;
  for (const auto& [name, path] : service.list_pdf_paths_for_workspace(workspace_id))
    pdfs << sw::DecisionChoice{name, path};
  // The ranked order is kept in the combo box, so the best-ranked PDF comes right after the entry
  // for no decision.
  LegalReplyGeneratorDialog::Choices decisions;
  for (const auto& [name, path] : sw::rank_decision_pdfs(pdfs)) decisions << qMakePair(name, path);

  const sw::ClientIdentity identity = service.get_client_identity(workspace_id);
  // The keys must match the names that build_form looks up, or a value would be ignored. No party
  // titles are passed, so prefilled parties open with TITLE_AUTO.
  QVariantMap defaults{
      {"case_number", identity.file_number},        {"court_name", identity.court_name},
      {"judge_name", identity.judge_name},          {"id_number", identity.id_number},
      {"accident_date", identity.incident_date},    {"parties_one", identity.parties_one_list()},
      {"parties_two", identity.parties_two_list()}, {"reply_type", sw::REPLY_TYPE_COURT}};
  if (const auto ws = service.get_workspace(workspace_id)) defaults.insert("file_name", ws->metadata.name);
  if (!decision_path.isEmpty()) {
    // Set before parsing, so the decision can still be preselected when reading it fails or finds
    // nothing clear.
    defaults.insert("decision_pdf_path", decision_path);
    try {
      const sw::CourtDecisionSummary s = sw::read_and_parse_decision_pdf(decision_path);
      if (s.has_signal()) {
        defaults.insert("decision_summary", s.summary_he);
        defaults.insert("decision_reply_seed", s.reply_seed_he);
        defaults.insert("decision_suggested_title", s.suggested_title);
        if (!s.decision_date.isEmpty()) defaults.insert("decision_date", s.decision_date);
        // The judge recorded for the case takes precedence; the name from the decision is used
        // only when that is blank.
        if (identity.judge_name.trimmed().isEmpty()) defaults.insert("judge_name", s.judge_name);
      }
    } catch (const std::exception&) {
      // the form opens without the decision
    }
  }

  LegalReplyGeneratorDialog dialog([](const QString& key) { return key; }, templates, defaults,
                                   sw::REPLY_TYPE_COURT, decisions, theme_manager, parent);
  // The dialog lives on this function's stack, so its widgets still exist after it closes and
  // to_request can read them below.
  if (ask.exec_dialog(&dialog) != QDialog::Accepted) return QString();
  try {
    return service.create_legal_reply_document(workspace_id, dialog.to_request());
  } catch (const std::exception& e) {
    ask.warning(parent, QStringLiteral("Notice"), QString::fromUtf8(e.what()));
    return QString();
  }
}
