// The client identity dialog in a real window: no case gives a notice, a case opens
// one dialog bound to it, Save stores the identity with its limitation deadlines, a
// store that fails keeps the dialog and the typing, and identity text placed on the
// page is saved and closed by the next press on the page.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/main_toolbar.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "smart_workspace/application/workspace_service.h"
#include "support/event_loop.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "views/dialogs/client_identity_dialog.h"
#include "views/dialogs/optional_date_edit.h"
#include "views/vesk_text_item.h"

using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

// The tests run a real window against a case store in a temporary folder and read the outcome from
// the dialog, the recorded prompter messages and the store itself. The window learns its case from
// a public member that a test may set or change at any moment; left unset, there is no case. The
// fixture puts the settings, clock and prompter in place first, and each test then builds its
// window as a local, which is gone before the fixture is taken down. Clicks that may close the
// dialog are followed by drain(), so that pending events have run before the checks.
class CaseWindow : public TolvanDocsApp {
 public:
  std::optional<ActiveCase> _active_case() const override { return active; }
  std::optional<ActiveCase> active;
};

using testsupport::drain;

// Selecting everything first makes the keys replace an earlier date instead of adding to it.
// Return ends the entry, so "29/02/2020" can then be read back as 2020-02-29.
void type_and_leave(OptionalDateEdit* field, const QString& text) {
  field->line_edit()->setFocus();
  field->line_edit()->selectAll();
  QTest::keyClicks(field->line_edit(), text);
  QTest::keyClick(field->line_edit(), Qt::Key_Return);
}

// Ascending stacking order puts items of equal height in the order they were added, so the text
// placed first is element 0. The type check is what makes the static_cast valid.
QList<VeskTextItem*> texts_of(QGraphicsScene* scene) {
  QList<VeskTextItem*> out;
  for (QGraphicsItem* item : scene->items(Qt::AscendingOrder))
    if (item->type() == VeskTextItem::Type) out.append(static_cast<VeskTextItem*>(item));
  return out;
}

class WindowClientIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before any window exists, because the windows are built in the test bodies.
    testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
    sw::WorkspaceServiceParts parts;
    parts.store = sw::LocalStore(tmp.file("case.db"));
    service = std::make_shared<sw::WorkspaceService>(std::move(parts));
    case_id = service->create_workspace("Levi v. Acme").workspace.workspace_id();
  }
  platform::FakeClock clock{UtcTime::from_parts(2024, 1, 15, 9, 0, 0), "Asia/Jerusalem"};
  // Declared after the clock it refers to, so it is destroyed first and never points at a dead
  // clock. The prompter and its seam follow the same order.
  platform::ScopedSeam<platform::Clock> clock_seam{clock};
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> prompter_seam{prompter};
  // Stands before the service, so the service and its open database go before the folder is
  // removed.
  TempFolder tmp;
  std::shared_ptr<sw::WorkspaceService> service;
  QString case_id;
};

}  // namespace

TEST_F(WindowClientIdentityTest, WithoutACaseOrAPageTheWindowGivesANotice) {
  CaseWindow w;
  w.toolbar_part()->button("client_identity")->click();
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, w.t("Notice"));
  EXPECT_EQ(prompter.last_message().text, w.t("Client identity need case"));
  EXPECT_EQ(w.case_side()->context().client_identity_dialog(), nullptr);

  // Identity text needs a page to go on.
  w.case_side()->context().place_client_identity_text(" 123 ");
  EXPECT_EQ(prompter.last_message().text, w.t("Client identity place need pdf"));
  // With no dialog there is nothing for a press on the page to close.
  EXPECT_FALSE(w.case_side()->context().dismiss_identity_on_view_click());
}

TEST_F(WindowClientIdentityTest, SaveStoresTheIdentityAndAFailedStoreKeepsTheTyping) {
  CaseWindow w;
  w.active = TolvanDocsApp::ActiveCase{case_id, service};
  w.resize(1200, 800);
  w.show();
  w.toolbar_part()->button("client_identity")->click();
  // A QPointer turns null when the dialog is deleted, so the later checks can ask whether it still
  // exists without touching freed memory.
  QPointer<ClientIdentityDialog> dialog = w.case_side()->context().client_identity_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->place_id_button->isEnabled()) << "no PDF open";
  w.case_side()->context().open_client_identity_dialog();  // the open one comes to the front
  EXPECT_EQ(w.case_side()->context().client_identity_dialog(), dialog);
  // Counting the window's children would also reveal a second dialog that the context does not
  // report.
  EXPECT_EQ(w.findChildren<ClientIdentityDialog*>().size(), 1);

  dialog->name_edit->setText("Dana Levi");
  type_and_leave(dialog->incident_date, "29/02/2020");
  // The case goes away under the open dialog: the store fails and says so.
  ASSERT_TRUE(service->workspace_repository().remove(case_id));
  dialog->save_button->click();
  // Lets a pending deletion run, so the next check shows that the dialog really stayed and was not
  // just waiting to be deleted.
  drain();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(prompter.last_message().title, w.t("Error"));
  EXPECT_TRUE(prompter.last_message().text.contains(case_id));
  EXPECT_EQ(dialog->name_edit->text(), "Dana Levi");
  EXPECT_EQ(dialog->incident_date->iso_date(), "2020-02-29");
  dialog->reject();
  drain();
  EXPECT_FALSE(w.case_side()->context().client_identity_dialog());

  // The first case was removed above, so the successful save needs a new one. The window's case is
  // switched before the dialog opens, since the dialog is bound to the case it is opened for.
  const QString second = service->create_workspace("Cohen").workspace.workspace_id();
  w.active = TolvanDocsApp::ActiveCase{second, service};
  w.case_side()->context().open_client_identity_dialog();
  dialog = w.case_side()->context().client_identity_dialog();
  ASSERT_TRUE(dialog);
  dialog->name_edit->setText("Dana Levi");
  type_and_leave(dialog->incident_date, "29/02/2020");
  dialog->save_button->click();
  drain();
  EXPECT_FALSE(dialog) << "a saved dialog closes and is deleted";
  EXPECT_FALSE(w.case_side()->context().client_identity_dialog());
  const sw::ClientIdentity stored = service->get_client_identity(second);
  EXPECT_EQ(stored.client_name, "Dana Levi");
  EXPECT_EQ(stored.incident_date, "2020-02-29");
  // No file number was typed: the stored one is the digits of the incident date, 2020-02-29 giving
  // 20200229.
  EXPECT_EQ(stored.file_number, "20200229");
  // The single incident date yields two deadlines.
  EXPECT_EQ(service->load_snapshot(second).deadlines.size(), 2);
  EXPECT_TRUE(w.statusBar()->currentMessage().endsWith(w.t("Client identity saved")));
}

TEST_F(WindowClientIdentityTest, PlacedIdentityTextIsSavedAndClosedByThePageEdit) {
  CaseWindow w;
  w.active = TolvanDocsApp::ActiveCase{case_id, service};
  const QString path = tmp.file("doc.pdf");
  testpdf::PdfBuilder().labelled_page("One").write(path);
  w.resize(1200, 800);
  w.show();
  w.load_pdf_file(path);
  drain();
  ASSERT_TRUE(w.has_open_document());

  w.case_side()->context().open_client_identity_dialog();
  QPointer<ClientIdentityDialog> dialog = w.case_side()->context().client_identity_dialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->place_id_button->isEnabled());
  dialog->name_edit->setText(QString::fromUtf8("דנה לוי"));
  dialog->id_edit->setText("123456782");
  // The order of these clicks matters below: the ID becomes placed[0] and the name placed[1].
  dialog->place_id_button->click();
  dialog->place_name_button->click();
  drain();
  const QList<VeskTextItem*> placed = texts_of(w.document_pane()->scene());
  ASSERT_EQ(placed.size(), 2);
  EXPECT_EQ(placed[0]->toPlainText(), "123456782");
  EXPECT_EQ(placed[0]->font().pointSizeF(), 18);
  EXPECT_EQ(placed[0]->stored_alignment(), Qt::AlignLeft);
  // The Hebrew name is aligned right, while the digits of the ID are aligned left.
  EXPECT_EQ(placed[1]->stored_alignment(), Qt::AlignRight);
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_TRUE(w.case_side()->context().dismiss_identity_on_view_click());

  // The next press on the page saves the identity and closes the dialog.
  QTest::mouseClick(w.document_pane()->view()->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
  drain();
  EXPECT_FALSE(w.case_side()->context().dismiss_identity_on_view_click());
  // The save button was never clicked, so the ID found in the store below can only have come from
  // the press on the page.
  EXPECT_FALSE(dialog);
  EXPECT_EQ(service->get_client_identity(case_id).id_number, "123456782");
  EXPECT_EQ(texts_of(w.document_pane()->scene()).size(), 2) << "the placed texts stay for editing";
}
