// Opening case documents, deadlines' targets and reminders from the panel, with a
// fake window: where each kind of file goes, Word files through the window's
// converter, text reminders, failed reply jobs and missing files.
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "panel_controller_fixture.h"
#include "platform/errors.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/presentation/views/dialogs/reminder_detail_dialog.h"
#include "support/workspace_panel_probe.h"

using namespace panel_controller_tests;
using deadline_tests::en;

namespace {

// Assertions name a text by its key, so they check which message the panel chose and not its
// wording.
QString tr(const char* key) { return en(key); }

// Two cases with real files on disk: A, with a PDF and an image, is bound to the controller, and
// B, with one PDF, is not. A test can thus open a file of the bound case or of another one without
// further setup.
class PanelOpeningTest : public PanelControllerTest {
 protected:
  // The base comes first because the case helpers work through its service and temporary folder.
  // drop_waits follows the bind here, as it does after the later binds in the tests.
  void SetUp() override {
    PanelControllerTest::SetUp();
    a = make_case_with_folder(QStringLiteral("A"), {QStringLiteral("a.pdf"), QStringLiteral("photo.png")});
    b = make_case_with_folder(QStringLiteral("B"), {QStringLiteral("b.pdf")});
    controller->bind_snapshot(*a);
    drop_waits();
  }
  QString id_a() const { return a->workspace.workspace_id(); }
  QString id_b() const { return b->workspace.workspace_id(); }
  // canonicalFilePath resolves links, so the result can be compared with a path the controller has
  // resolved as well. It gives an empty string for a file that does not exist, so tests about
  // missing files build their path with tmp.file instead.
  QString file_of(const char* relative) const {
    return QFileInfo(tmp.file(QString::fromUtf8(relative))).canonicalFilePath();
  }
  QString status() const { return ui_of(panel).status_label()->text(); }
  // The deadlines differ in due time by the day alone, all in January 2030 at 9:00 UTC, so a
  // smaller day means an earlier deadline whatever the order they are added in.
  sw::Deadline deadline(const QString& workspace_id, const QString& title, int day) {
    return service->add_deadline(workspace_id, title, UtcTime::from_parts(2030, 1, day, 9));
  }
  // The prompter keeps message boxes and dialogs in one list of calls, so the dialogs have to be
  // counted by kind.
  int dialogs_shown() const {
    int n = 0;
    for (const auto& call : prompter.calls())
      if (call.kind == testsupport::ScriptedPrompter::Kind::Dialog) ++n;
    return n;
  }

  // Optional because the cases exist only once SetUp has run; tests dereference them without
  // asking. They are copies from that moment, so binding *a again hands over the state the case
  // had then.
  std::optional<sw::WorkspaceSnapshot> a;
  std::optional<sw::WorkspaceSnapshot> b;
};

// ---------------------------------------------------------------- routing

TEST_F(PanelOpeningTest, RoutingTable) {
  // Each value but Nothing matches one record of the fake window: loaded, opened_paths, tab_opens
  // or new_window_opens. Nothing means that all four stay empty.
  enum class Goes { Loaded, Image, Tab, NewWindow, Nothing };
  struct Row {
    const char* label;
    const char* file;
    bool to_case_b;       // opened as a file of case B (else of the bound case A)
    bool window_shows_a;  // the window shows a document of case A
    bool window_manager;
    bool case_tabs;
    bool save_question_kept;  // the question about the shown document was cancelled
    Goes goes;
    // Kept apart from to_case_b because opening a file of B does not always bind B: a new window
    // leaves this panel on A, while a tab or a load in place moves it to B.
    const char* bound_after;  // "A" or "B"
  };
  // Neighbouring rows differ in little, which shows what decides. B's PDF over a shown document
  // goes to a tab with case_tabs on and to a new window with it off; without a window manager the
  // same file replaces the shown document. The last row shows that case_tabs alone sends even the
  // bound case's PDF to a tab, with nothing shown.
  const std::vector<Row> rows = {
      {"a PDF of the bound case", "A/a.pdf", false, false, false, false, false, Goes::Loaded, "A"},
      {"the save question cancelled", "A/a.pdf", false, true, false, false, true, Goes::Nothing, "A"},
      {"an image", "A/photo.png", false, true, true, false, false, Goes::Image, "A"},
      {"another case's PDF over a shown document, tabs", "B/b.pdf", true, true, true, true, false, Goes::Tab,
       "B"},
      {"another case's PDF over a shown document, no tabs", "B/b.pdf", true, true, true, false, false,
       Goes::NewWindow, "A"},
      {"another case's PDF, nothing shown", "B/b.pdf", true, false, true, false, false, Goes::Loaded, "B"},
      {"another case's PDF without a window manager", "B/b.pdf", true, true, false, false, false,
       Goes::Loaded, "B"},
      {"a case tab for any case file", "A/a.pdf", false, false, false, true, false, Goes::Tab, "A"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Assigning a new value keeps the same host object but empties its records, so the counts of 0
    // or 1 below belong to this row alone.
    host = FakePanelHost();
    // Rows such as the tab row leave B bound, so A is bound again before the next one.
    controller->bind_snapshot(*a);
    drop_waits();
    // A line left by the row before could otherwise satisfy the status check below.
    panel->set_status(QString());
    host.open_document = row.window_shows_a;
    host.window_manager = row.window_manager;
    host.case_tabs = row.case_tabs;
    host.prepare_answer = !row.save_question_kept;
    const QString path = file_of(row.file);
    // The case is passed for B's files alone. For A the argument is empty, and the expected target
    // is still A, so the controller has to fall back to the bound case.
    const std::optional<QString> case_id = row.to_case_b ? std::optional<QString>(id_b()) : std::nullopt;
    const QString target = row.to_case_b ? id_b() : id_a();
    controller->opening().open_case_file_path(path, std::nullopt, case_id);

    EXPECT_EQ(host.loaded, row.goes == Goes::Loaded ? QStringList{path} : QStringList());
    EXPECT_EQ(host.opened_paths.size(), row.goes == Goes::Image ? 1u : 0u);
    if (row.goes == Goes::Image) {
      EXPECT_EQ(host.opened_paths.front(), path);
    }
    EXPECT_EQ(host.tab_opens.size(), row.goes == Goes::Tab ? 1u : 0u);
    if (row.goes == Goes::Tab) {
      EXPECT_EQ(host.tab_opens.front(), std::make_pair(target, path));
    }
    EXPECT_EQ(host.new_window_opens.size(), row.goes == Goes::NewWindow ? 1u : 0u);
    // The two records order their pairs differently: a tab open holds case then path, a new window
    // holds path then case.
    if (row.goes == Goes::NewWindow) {
      EXPECT_EQ(host.new_window_opens.front(), std::make_pair(path, target));
    }
    // In these two outcomes this window itself takes the file, so it must have been told the
    // file's case and asked exactly once to suppress its ownership check.
    if (row.goes == Goes::Loaded || row.goes == Goes::Image) {
      EXPECT_EQ(host.active_case, target);
      EXPECT_EQ(host.ownership_suppressions, 1);
    }
    // (Binding another case afterwards puts the panel's own line there.)
    if ((row.goes == Goes::Loaded || (row.goes == Goes::Tab && !row.window_shows_a)) && !row.to_case_b) {
      // Two rows get here, the first and the last, both with A/a.pdf. The line carries the bare
      // file name, not the path.
      EXPECT_EQ(status(), tr("✓ File opened:") + QLatin1Char(' ') + QFileInfo(path).fileName());
    }
    // The QByteArray makes this a comparison of text; two const char* would be compared by
    // address.
    EXPECT_EQ(controller->workspace_id(), QByteArray(row.bound_after) == "A" ? id_a() : id_b());
  }
}

// A file the window could not open (damaged, or not a PDF at all) has the window's own
// error; the panel's line does not say it opened.
TEST_F(PanelOpeningTest, AFileTheWindowCouldNotOpenIsNotReportedOpened) {
  // Both ways of opening, in place and in a tab, are tried with a window that answers yes and one
  // that answers no.
  struct Row {
    const char* label;
    bool case_tabs;
    bool opened;
  };
  const Row rows[] = {
      {"in place, opened", false, true},
      {"in place, failed", false, false},
      {"in a case tab, opened", true, true},
      {"in a case tab, failed", true, false},
  };
  const QString opened = tr("✓ File opened:") + QStringLiteral(" a.pdf");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    host = FakePanelHost();
    host.case_tabs = row.case_tabs;
    // Both answers are set to the same value, since case_tabs decides which of the two the
    // controller will ask for.
    host.load_answer = row.opened;
    host.tab_open_answer = row.opened;
    panel->set_status(QString());
    controller->opening().open_case_file_path(file_of("A/a.pdf"), std::nullopt, id_a());
    // The fake records an attempt even when it answers no, so a failed open counts here too, and
    // the sum covers whichever way was taken.
    EXPECT_EQ(host.loaded.size() + host.tab_opens.size(), 1u);
    // A failed row does not fix what the line says, just that it differs from the success text.
    // The actual line is printed when the check fails.
    EXPECT_EQ(status() == opened, row.opened) << status().toStdString();
  }
}

// The converter has three ways to end: it returns the path of a PDF, which is then loaded, it
// throws CancelledError, which ends quietly, or it throws DocumentConversionError, whose own text
// goes into an error box.
TEST_F(PanelOpeningTest, WordFilesConvertThroughTheWindowWithCancel) {
  struct Row {
    const char* label;
    std::function<QString(const QString&)> convert;
    bool loaded;
    QString critical;  // text of the error box, empty for none
  };
  // Written before the rows because the first converter hands this path back as its result. The
  // lambda captures it by reference, so it has to outlive them.
  const QString pdf = tmp.write(QStringLiteral("A/brief.pdf"), "%PDF-1.4");
  const std::vector<Row> rows = {
      {"converted", [&](const QString&) { return pdf; }, true, QString()},
      {"cancelled", [](const QString&) -> QString { throw CancelledError(QStringLiteral("stop")); }, false,
       QString()},
      {"failed", [](const QString&) -> QString { throw DocumentConversionError(QStringLiteral("bad file")); },
       false, QStringLiteral("bad file")},
  };
  // A stub is enough: the row's function stands in for the conversion and does not read the file.
  const QString word = tmp.write(QStringLiteral("A/brief.docx"), "PK");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A new prompter makes the message count start at zero. The host is kept in this loop, so its
    // two lists are emptied by hand.
    prompter = testsupport::ScriptedPrompter();
    host.loaded.clear();
    host.converted.clear();
    host.convert_word = row.convert;
    controller->opening().open_case_file_path(word, std::nullopt, std::nullopt, true);
    // The converter is asked once in every row, also in those where it throws.
    EXPECT_EQ(host.converted, QStringList{word});
    EXPECT_EQ(host.loaded, row.loaded ? QStringList{pdf} : QStringList());
    EXPECT_EQ(prompter.messages().size(), row.critical.isEmpty() ? 0u : 1u);
    if (!row.critical.isEmpty()) {
      EXPECT_EQ(prompter.last_message().title, tr("Error"));
      EXPECT_EQ(prompter.last_message().text, row.critical);
    }
  }
}

// ---------------------------------------------------------------- missing files

TEST_F(PanelOpeningTest, MissingFileMessages) {
  // This path is inside A's folder, but no file is ever written there.
  const QString gone = tmp.file(QStringLiteral("A/gone.pdf"));
  controller->opening().open_case_file_path(gone);
  EXPECT_EQ(status(), tr("WS deadline file missing"));
  EXPECT_TRUE(host.loaded.isEmpty());

  // A deadline recorded on another device names that device and the path it knew.
  sw::Deadline hearing = deadline(id_a(), QStringLiteral("Hearing"), 3);
  // The deadline is created on this device first and then saved again with a foreign device id,
  // which add_deadline takes no argument for.
  hearing.device_id = QStringLiteral("v1:other");
  sw::DeadlineRepository(service->store()).save(hearing);
  // Gives the foreign id a readable name and system; the message below joins them as "OFFICE-PC
  // (Windows)".
  sw::DeviceDirectory(service->store())
      .remember(QStringLiteral("v1:other"), QStringLiteral("OFFICE-PC"), QStringLiteral("Windows"));
  EXPECT_EQ(controller->opening().missing_file_message(id_a(), gone),
            tr("WS deadline file on other device with path")
                .replace("{device}", "OFFICE-PC (Windows)")
                .replace("{path}", gone));
  // The same call as at the start now gives the longer message, so opening a file and asking for
  // the message agree.
  controller->opening().open_case_file_path(gone);
  EXPECT_EQ(status(), controller->opening().missing_file_message(id_a(), gone));

  // Without a window nothing is looked up.
  controller->set_host(nullptr);
  // The file opened next does exist, so the missing-file line can come only from the absent
  // window, not from the path.
  panel->set_status(QString());
  controller->opening().open_case_file_path(file_of("A/a.pdf"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), panel->t(QStringLiteral("WS deadline file missing")));
}

// ---------------------------------------------------------------- text reminders

TEST_F(PanelOpeningTest, TextReminders) {
  // The case is told by its name, taken here from the domain's own list so that the test follows
  // changes to it.
  const sw::WorkspaceSnapshot later = make_case(sw::REMIND_LATER_CASE_NAMES().last());
  const QString later_id = later.workspace.workspace_id();
  // The dates are out of order on purpose of the check: day 9 is added first, then day 4, then day
  // 1, which is completed. Picking day 4 therefore needs both sorting by due time and skipping
  // completed ones; insertion order would give day 9, and ignoring completion would give day 1.
  const sw::Deadline later_second = deadline(later_id, QStringLiteral("Call the bank"), 9);
  const sw::Deadline later_first = deadline(later_id, QStringLiteral("Buy stamps"), 4);
  const sw::Deadline later_done = deadline(later_id, QStringLiteral("Done already"), 1);
  service->toggle_deadline(later_done.deadline_id);

  const sw::Deadline ordinary_early = deadline(id_b(), QStringLiteral("Hearing"), 2);
  // Due on the 8th, after the ordinary hearing on the 2nd, and yet the one expected for case B: a
  // remind-later title goes before an earlier date.
  const sw::Deadline remind_in_b = deadline(id_b(), sw::REMIND_LATER_TITLE_PREFIXES().last() + " call", 8);
  // Case A has no remind-later title, so its ordinary deadline is picked.
  const sw::Deadline plain = deadline(id_a(), QStringLiteral("Filing"), 5);

  // The two answers are independent: picked can name a deadline although text_reminder is false.
  struct Row {
    const char* label;
    QString case_id;
    QString path;
    bool text_reminder;
    std::optional<QString> picked;
  };
  // For case B the path alone turns the answer: a missing file makes it a text reminder, while the
  // existing b.pdf makes it a document to open. An id of spaces counts as no case.
  const std::vector<Row> rows = {
      {"the remind-later case", later_id, QString(), true, later_first.deadline_id},
      {"a remind-later title in a case", id_b(), QStringLiteral("/nowhere/x.pdf"), true,
       remind_in_b.deadline_id},
      {"an existing file", id_b(), file_of("B/b.pdf"), false, remind_in_b.deadline_id},
      {"an ordinary case", id_a(), QString(), false, plain.deadline_id},
      {"no case", QStringLiteral("  "), QString(), false, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(controller->opening().should_open_as_text_reminder(row.case_id, row.path), row.text_reminder);
    EXPECT_EQ(controller->opening().pick_text_reminder_deadline_id(row.case_id), row.picked);
  }

  // From All Deadlines: the detail dialog of the earliest open reminder, nothing opened.
  QString shown_title;
  prompter.answer_dialog(0, [&](QObject* dialog) {
    auto* detail = qobject_cast<ReminderDetailDialog*>(dialog);
    // ASSERT leaves just this callback, not the test; shown_title then stays empty for the
    // comparison below.
    ASSERT_NE(detail, nullptr);
    shown_title = detail->title_label->text();
  });
  // The window is willing to take the opening over, so its empty list below shows that the
  // reminder was handled before the window was asked.
  host.takes_deadline_opening = true;
  controller->opening().on_open_deadline_document(later_id, QString());
  EXPECT_EQ(dialogs_shown(), 1);
  EXPECT_EQ(shown_title, ReminderDetailDialog::display_title(QStringLiteral("Buy stamps")));
  EXPECT_TRUE(host.deadline_opens.empty());
  EXPECT_TRUE(host.loaded.isEmpty());
}

TEST_F(PanelOpeningTest, CompletingAReminderFromItsDetails) {
  const sw::Deadline reminder = deadline(id_a(), QStringLiteral("Remind later: call"), 6);
  prompter.answer_dialog(
      0, [](QObject* dialog) { qobject_cast<ReminderDetailDialog*>(dialog)->done_button->click(); });
  // The leading spaces have to be trimmed, as the acknowledgement below is expected under the bare
  // id.
  controller->opening().on_open_reminder_detail(QStringLiteral("  ") + reminder.deadline_id);
  // Read back from the repository, because reminder is a copy made before the click.
  EXPECT_TRUE(service->deadline_repository().get(reminder.deadline_id)->is_completed);
  EXPECT_EQ(host.acknowledged, QStringList{reminder.deadline_id});
  EXPECT_EQ(status(), tr("WS reminder detail completed"));

  // An unknown id changes the status line but shows no dialog, so the count stays at the one from
  // above.
  controller->opening().on_open_reminder_detail(QStringLiteral("no-such-reminder"));
  EXPECT_EQ(status(), tr("WS reminder detail missing"));
  EXPECT_EQ(dialogs_shown(), 1);
}

// ---------------------------------------------------------------- deadlines' targets

TEST_F(PanelOpeningTest, FailedReplyJobShowsItsErrorAndOpensNothing) {
  // The failure is tied to case B. The opening below passes no job id, so the case is what leads
  // to this error.
  service->legal_reply_ready_store().add_failure(QStringLiteral("local:job:1"), id_b(),
                                                 QStringLiteral("Reply"),
                                                 QStringLiteral("The court decision could not be read"));
  host.takes_deadline_opening = true;
  // A path of spaces is treated as none. The window would accept the opening, so its empty list
  // shows that the error ended the flow first.
  controller->opening().on_open_deadline_document(id_b(), QStringLiteral("  "));
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, tr("WS tw action legal reply failed"));
  EXPECT_EQ(prompter.last_message().text, QStringLiteral("The court decision could not be read"));
  EXPECT_TRUE(host.deadline_opens.empty());
}

TEST_F(PanelOpeningTest, DeadlineTargetsInPlace) {
  // make_case is given no files, unlike make_case_with_folder, so there is nothing to fall back
  // to.
  const sw::WorkspaceSnapshot empty = make_case(QStringLiteral("No files"));
  struct Row {
    const char* label;
    QString case_id;
    QString path;
    QString loaded;                     // the file opened, empty for none
    // No value means that the window must not be asked to show a case at all.
    std::optional<QString> shown_case;  // the case the window's rail shows without a document
    QString status;
  };
  const QString b_pdf = file_of("B/b.pdf");
  // B holds a single file, so the fallback from gone.pdf can only be b.pdf. An existing case
  // without files is still shown in the rail, while an unknown case gives the missing-file line
  // and shows nothing.
  const std::vector<Row> rows = {
      {"the deadline's file", id_b(), b_pdf, b_pdf, std::nullopt,
       tr("✓ File opened:") + QStringLiteral(" b.pdf")},
      {"its file gone, another file of the case", id_b(), tmp.file(QStringLiteral("B/gone.pdf")), b_pdf,
       std::nullopt, tr("✓ File opened:") + QStringLiteral(" b.pdf")},
      {"a case without any file", empty.workspace.workspace_id(), QString(), QString(),
       empty.workspace.workspace_id(), tr("WS deadline open case only")},
      {"a case that no longer exists", QStringLiteral("0123456789abcdef0123456789abcdef"),
       QStringLiteral("/nowhere/x.pdf"), QString(), std::nullopt, tr("WS deadline file missing")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A is bound again because none of the rows targets it: each one starts from a panel that is
    // on a different case.
    host = FakePanelHost();
    controller->bind_snapshot(*a);
    drop_waits();
    controller->opening().on_open_deadline_document(row.case_id, row.path);
    EXPECT_EQ(host.loaded, row.loaded.isEmpty() ? QStringList() : QStringList{row.loaded});
    EXPECT_EQ(host.shown_panels, row.shown_case ? std::vector<std::optional<QString>>{row.shown_case}
                                                : std::vector<std::optional<QString>>{});
    if (row.shown_case) {
      EXPECT_EQ(panel->active_section(), QStringLiteral("deadlines"));
    }
    EXPECT_EQ(status(), row.status);
  }

  // A window that takes the opening over gets the path and the case.
  host = FakePanelHost();
  host.takes_deadline_opening = true;
  // The empty case id arrives at the window as no case, not as an empty string.
  controller->opening().on_open_deadline_document(QString(), b_pdf);
  ASSERT_EQ(host.deadline_opens.size(), 1u);
  EXPECT_EQ(host.deadline_opens.front(), std::make_pair(b_pdf, std::optional<QString>()));
  EXPECT_TRUE(host.loaded.isEmpty());
}

TEST_F(PanelOpeningTest, OpeningATreeDocumentByDigest) {
  const QString a_pdf = file_of("A/a.pdf");
  // Linking comes first, since the link supplies the digest. The path is not passed to the
  // opening, so it has to be found from the digest.
  const sw::WorkspaceDocument link = service->link_document(id_a(), a_pdf);
  controller->opening().on_open_case_document(link.document_fingerprint);
  EXPECT_EQ(host.loaded, QStringList{a_pdf});

  controller->opening().on_open_case_document(QStringLiteral("feedfacefeedfacefeedfacefeedface"));
  EXPECT_EQ(status(), tr("WS deadline file missing"));
  // Still the one load from above: the unknown digest added none.
  EXPECT_EQ(host.loaded.size(), 1);
}

}  // namespace
