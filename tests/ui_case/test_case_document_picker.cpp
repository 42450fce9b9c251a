// The pick-case-document dialog: its list height, filtering by name or path,
// its rows and how each button answers.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "core/ui/display_text.h"
#include "translations/translation_manager.h"
#include "views/dialogs/case_document_picker_dialog.h"

namespace {

// These tests fill the document picker with small fixed lists and work it through its search
// field, list and buttons. Typing rebuilds the rows from the full set of choices, and the current
// row then decides what Open returns in selected_path. Expected rows are written plainly as icon
// and name, then passed through a helper that isolates the name the way the dialog does.
QString english(const QString& key) { return TranslationManager::table_for("en").value(key, key); }

// Each choice holds the shown name, the full path and a kind that picks the icon. The folder
// evidence appears only in the path of scan.png, while court is part of Ruling.pdf's shown name,
// so the filter tests can tell the two sources apart.
QList<CaseDocumentChoice> sample_choices() {
  return {{"Lease.pdf", "/cases/levi/Lease.pdf", "pdf"},
          {"court/Ruling.pdf", "/cases/levi/court/Ruling.pdf", "pdf"},
          {"scan.png", "/cases/levi/evidence/scan.png", "image"}};
}

QStringList row_texts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

// Rows as the right-to-left dialog shows them in every language: "icon name", the name isolated.
QStringList shown_rows(const QStringList& rows) {
  QStringList shown;
  for (const QString& row : rows) {
    // The first space ends the icon; later spaces belong to the name. “📄 doc 1.pdf” splits into “📄
    // ” and “doc 1.pdf”. With no space at all the index is -1, so the left part is empty and the
    // whole text is isolated.
    const qsizetype space = row.indexOf(QLatin1Char(' '));
    shown << row.left(space + 1) + ui_text::isolate_name(row.mid(space + 1));
  }
  return shown;
}

}  // namespace

TEST(CaseDocumentPicker, ListHeightFollowsTheChoicesBetweenFourAndTenRows) {
  struct Case {
    int choices;
    // The heights fit 58 for each row plus 12, with the row count held between 4 and 10: 5 rows
    // give 5 × 58 + 12 = 302, and 25 rows give the same 592 as 10.
    int height;
  } cases[] = {{0, 244}, {2, 244}, {4, 244}, {5, 302}, {10, 592}, {25, 592}};
  for (const Case& c : cases)
    EXPECT_EQ(CaseDocumentPickerDialog::list_minimum_height(c.choices), c.height) << c.choices;

  // The first loop checks the calculation alone; this one checks that a real dialog applies it to
  // its list, and that the cap limits the height but not the number of rows.
  for (const Case& c : {Case{2, 244}, Case{25, 592}}) {
    QList<CaseDocumentChoice> choices;
    for (int i = 0; i < c.choices; ++i)
      choices.append({QString("doc %1.pdf").arg(i), QString("/c/doc %1.pdf").arg(i), "pdf"});
    CaseDocumentPickerDialog dialog(english, "Levi", choices);
    EXPECT_EQ(dialog.list->minimumHeight(), c.height) << c.choices;
    EXPECT_EQ(dialog.list->count(), c.choices);
  }
}

TEST(CaseDocumentPicker, LaysOutTheCaseAndItsRows) {
  CaseDocumentPickerDialog dialog(english, "Levi v. Cohen", sample_choices());
  EXPECT_EQ(dialog.windowTitle(), "Choose a case document");
  EXPECT_EQ(dialog.minimumSize(), QSize(620, 480));
  EXPECT_EQ(dialog.list->objectName(), "caseDocumentPickerList");
  EXPECT_EQ(dialog.hint_label->text(), "Case: " + ui_text::isolate_name("Levi v. Cohen") +
                                           "\nChoose a file from the case folders (you can search by name).");
  EXPECT_EQ(row_texts(dialog.list), shown_rows({"📄 Lease.pdf", "📄 court/Ruling.pdf", "🖼️ scan.png"}));
  EXPECT_EQ(dialog.list->item(1)->toolTip(), "/cases/levi/court/Ruling.pdf");
  // The first row is already current when the dialog is built, so Open has something to return
  // without a click.
  EXPECT_EQ(dialog.list->currentRow(), 0);
  EXPECT_EQ(dialog.open_button->text(), "Open");
  EXPECT_EQ(dialog.cancel_button->text(), "Cancel");
}

// The dialog is right to left in every language: it keeps the case's and each file's
// name in its own order, where "החלטה 12.03.2026.pdf" would read "pdf.12.03.2026 החלטה".
TEST(CaseDocumentPicker, NamesKeepTheirOwnOrderInEveryLanguage) {
  const QString ruling = QString::fromUtf8("החלטה 12.03.2026.pdf");
  const QString annex = QString::fromUtf8("נספחים/נספח 7.pdf");
  const QString case_label = QString::fromUtf8("תיק 4521-03");
  const QList<CaseDocumentChoice> choices{{ruling, "/cases/c/" + ruling, "pdf"},
                                          {annex, "/cases/c/" + annex, "pdf"}};
  // The same expected rows serve both languages, since the isolation must not depend on the
  // language. For the second file the folder and the name are isolated together as one unit.
  for (const char* code : {"en", "he"}) {
    SCOPED_TRACE(code);
    const auto n = [](const QString& name) { return ui_text::isolate_name(name); };
    const auto translate = [code](const QString& key) {
      return TranslationManager::table_for(QString::fromLatin1(code)).value(key, key);
    };
    CaseDocumentPickerDialog dialog(translate, case_label, choices);
    EXPECT_EQ(row_texts(dialog.list), QStringList({"📄 " + n(ruling), "📄 " + n(annex)}));
    EXPECT_EQ(dialog.hint_label->text(),
              translate("Home pick case document hint").replace("{case_label}", n(case_label)));
  }
}

TEST(CaseDocumentPicker, FiltersByNameOrPathAsTheUserTypes) {
  // Queries are trimmed and ignore case, so “  LEASE ” finds Lease.pdf. “levi” keeps every row
  // because all the paths lie under /cases/levi, and “*” finds nothing because it is not a
  // wildcard.
  struct Case {
    const char* query;
    QStringList rows;
  } cases[] = {
      {"", {"📄 Lease.pdf", "📄 court/Ruling.pdf", "🖼️ scan.png"}},
      {"  LEASE ", {"📄 Lease.pdf"}},
      {"evidence", {"🖼️ scan.png"}},  // only in the path
      {"levi", {"📄 Lease.pdf", "📄 court/Ruling.pdf", "🖼️ scan.png"}},
      {"*", {}},
      {"?!", {}},
      {".pdf", {"📄 Lease.pdf", "📄 court/Ruling.pdf"}},
  };
  // One dialog runs through all the queries, so each must filter the full set and not the rows
  // left by the one before: “.pdf” has to bring back two rows after “?!” has emptied the list.
  CaseDocumentPickerDialog dialog(english, "Levi", sample_choices());
  for (const Case& c : cases) {
    dialog.search_edit->setText(QString::fromUtf8(c.query));  // no button press: filtered at once
    EXPECT_EQ(row_texts(dialog.list), shown_rows(c.rows)) << c.query;
    // The current row returns to the first match after each change, or to -1 when nothing matches,
    // so Open does not act on a row that was filtered out.
    EXPECT_EQ(dialog.list->currentRow(), c.rows.isEmpty() ? -1 : 0) << c.query;
  }
}

TEST(CaseDocumentPicker, OpenDoubleClickAndCancelAnswer) {
  {  // Open takes the selected row
    CaseDocumentPickerDialog dialog(english, "Levi", sample_choices());
    dialog.list->setCurrentRow(2);
    dialog.open_button->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selected_path, "/cases/levi/evidence/scan.png");
  }
  {  // a double click takes the clicked row
    CaseDocumentPickerDialog dialog(english, "Levi", sample_choices());
    // The signal is sent for row 1 while row 0 is still current, which shows that the clicked item
    // decides and not the current row.
    emit dialog.list->itemDoubleClicked(dialog.list->item(1));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selected_path, "/cases/levi/court/Ruling.pdf");
  }
  {  // no row left after filtering: Open does nothing and the dialog stays
    CaseDocumentPickerDialog dialog(english, "Levi", sample_choices());
    // The dialog must be open for the visibility check below to prove that pressing Open did not
    // close it.
    dialog.open();
    dialog.search_edit->setText("nothing like it");
    dialog.open_button->click();
    EXPECT_TRUE(dialog.isVisible());
    // selected_path stays unset until a document is really taken, so callers can tell no answer
    // from a path.
    EXPECT_FALSE(dialog.selected_path);
    dialog.cancel_button->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.selected_path);
  }
}
