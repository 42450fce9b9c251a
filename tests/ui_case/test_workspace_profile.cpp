// The work-environment dialogs on their own, and the window's use of them: the
// one-time onboarding, the profile settings with a language switch, and the
// workspace entries of the Settings menu while the workspace is off.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>

#include "core/app/tolvan_docs_app.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/theme_follower.h"
#include "core/settings/theme_manager.h"
#include "platform/paths.h"
#include "smart_workspace/presentation/views/dialogs/workspace_profile_onboarding_dialog.h"
#include "smart_workspace/presentation/views/dialogs/workspace_profile_settings_dialog.h"
#include "support/event_loop.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/tolvan_docs_app_probe.h"
#include "translations/translation_manager.h"

using testsupport::ScriptedPrompter;

namespace {

// Checks the workspace profile first through its two dialogs alone and then through whole windows.
// The dialog tests pass in a translator, act on the public widgets and read the outcome from
// result() and result_profile. The window tests put a scripted prompter in place of the real one,
// so a queued callback plays the user while a dialog is open, and the outcome is read from the
// window's settings and from the settings file. Order matters there: the settings file is written
// before a window is built, and an answer is queued before the call that opens the dialog. Looking
// up a key that the English table lacks gives the key itself.
QString english(const QString& key) { return TranslationManager::table_for("en").value(key, key); }

// ---------------------------------------------------------------- onboarding dialog

TEST(WorkspaceProfileOnboarding, EachWayOutGivesItsProfile) {
  // One way of leaving the dialog: the action, the dialog code it must end with, and the two
  // profile fields it must leave in result_profile.
  struct Case {
    const char* name;
    std::function<void(WorkspaceProfileOnboardingDialog&)> act;
    int result;
    QString environment;
    bool legal_calendar;
  };
  // Only the untouched dialog ends with the legal calendar on, because legal is the preselected
  // environment. Escape is the odd case: the code is Rejected, yet result_profile still reads
  // general, so a caller has to look at the code before taking the profile.
  const std::vector<Case> cases = {
      {"continue unchanged", [](auto& d) { d.continue_button->click(); }, QDialog::Accepted, "legal", true},
      {"continue with engineering",
       [](auto& d) {
         d.environment_buttons[2]->setChecked(true);
         d.continue_button->click();
       },
       QDialog::Accepted, "engineering", false},
      {"skip", [](auto& d) { d.skip_button->click(); }, QDialog::Accepted, "general", false},
      {"escape", [](auto& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected, "general", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog for each case, since a button checked in one case would otherwise still be
    // checked in the next.
    WorkspaceProfileOnboardingDialog d(english);
    EXPECT_EQ(d.windowTitle(), "Workspace setup");
    ASSERT_EQ(d.environment_buttons.size(), 5);
    EXPECT_EQ(d.environment_buttons[0]->text(), "Legal documents");
    EXPECT_EQ(d.skip_button->text(), "Skip — use General");
    c.act(d);
    EXPECT_EQ(d.result(), c.result);
    EXPECT_EQ(d.result_profile.work_environment, c.environment);
    EXPECT_EQ(d.result_profile.legal_calendar_enabled, c.legal_calendar);
    // Region and date format stay empty on every way out; the onboarding leaves both unset.
    EXPECT_TRUE(d.result_profile.region.isEmpty());
    EXPECT_TRUE(d.result_profile.date_format.isEmpty());
  }
}

// ---------------------------------------------------------------- settings dialog

WorkspaceProfile profile_of(const QString& environment, bool legal_calendar = false,
                            const QString& region = {}, const QString& date_format = {}) {
  // Both the given and the expected profiles are built here, so they carry the same template id
  // and differ only in the arguments.
  WorkspaceProfile p;
  p.work_environment = environment;
  p.legal_calendar_enabled = legal_calendar;
  p.region = region;
  p.date_format = date_format;
  p.default_template_ids = {"tpl-1"};
  return p;
}

// Each case opens the dialog on a given profile, compares what the combos hold, makes an optional
// edit, saves, and compares the whole result. The cases with no edit show that saving alone
// already replaces values the dialog could not show as stored: accounting is saved as financial,
// and region XX as AE.
TEST(WorkspaceProfileSettings, OpensOnTheStoredValuesAndSavesWhatTheFieldsShow) {
  struct Case {
    const char* name;
    WorkspaceProfile given;
    std::function<void(WorkspaceProfileSettingsDialog&)> edit;
    // These are the data values behind the combo entries, not the translated labels, so the
    // expectations hold in any interface language.
    QString shown_environment, shown_region, shown_date_format;
    WorkspaceProfile saved;
  };
  const std::vector<Case> cases = {
      {"legal without calendar opens checked and saves it on",
       profile_of("legal", false, "IL", "YYYY-MM-DD"),
       {},
       "legal",
       "IL",
       "YYYY-MM-DD",
       profile_of("legal", true, "IL", "YYYY-MM-DD")},
      {"legal to financial drops the hidden calendar", profile_of("legal", true, "US", "MM/DD/YYYY"),
       [](auto& d) { d.environment_combo->setCurrentIndex(d.environment_combo->findData("financial")); },
       "legal", "US", "MM/DD/YYYY", profile_of("financial", false, "US", "MM/DD/YYYY")},
      {"legacy accounting opens as financial",
       profile_of("accounting", false, "EU", "DD/MM/YYYY"),
       {},
       "financial",
       "EU",
       "DD/MM/YYYY",
       profile_of("financial", false, "EU", "DD/MM/YYYY")},
      {"unknown environment opens as general",
       profile_of("astrology"),
       {},
       "general",
       "",
       "DD/MM/YYYY",
       profile_of("general", false, "", "DD/MM/YYYY")},
      {"unknown region leaves the first entry",
       profile_of("business", false, "XX"),
       {},
       "business",
       "AE",
       "DD/MM/YYYY",
       profile_of("business", false, "AE", "DD/MM/YYYY")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceProfileSettingsDialog d(english, c.given);
    EXPECT_EQ(d.environment_combo->currentData().toString(), c.shown_environment);
    // An empty region and an unknown one end differently: "" matches an entry whose data is empty,
    // while "XX" matches none and leaves the first entry, AE.
    EXPECT_EQ(d.region_combo->currentData().toString(), c.shown_region);
    EXPECT_EQ(d.date_format_combo->currentData().toString(), c.shown_date_format);
    // The dialog is never shown here, so isVisible() would be false for every child. isHidden()
    // tells whether the check box itself was hidden.
    EXPECT_EQ(d.legal_calendar_check->isHidden(), c.shown_environment != "legal");
    // The first case gives legal with the calendar off and still expects the box checked, so
    // opening on legal turns it on whatever was stored.
    if (c.shown_environment == "legal") {
      EXPECT_TRUE(d.legal_calendar_check->isChecked());
    }
    // Cases written with {} hold an empty std::function, and calling one would throw
    // std::bad_function_call.
    if (c.edit) c.edit(d);
    d.save_button->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // In the legal to financial case the calendar was on when the dialog opened, and the saved
    // profile must have it off, so the value of a hidden box does not reach the result.
    EXPECT_EQ(d.result_profile, c.saved);
  }
}

// Changes the language under a living dialog and checks which texts follow it. Labels,
// environments and regions do; the names in the language list do not.
TEST(WorkspaceProfileSettings, LanguageEntriesKeepTheirOwnNamesAndRegionsRelabelInPlace) {
  QString language = "en";
  // Captures the language by reference, so assigning the variable changes what the dialog's own
  // translator returns at the next retranslate_ui().
  const auto translate = [&language](const QString& key) {
    return TranslationManager::table_for(language).value(key, key);
  };
  WorkspaceProfileSettingsDialog d(translate, profile_of("general"), "ar");
  EXPECT_EQ(d.selected_language(), "ar");
  EXPECT_EQ(d.region_combo->currentText(), "Other");
  EXPECT_EQ(d.windowTitle(), "Workspace Profile");

  language = "he";
  d.retranslate_ui();
  EXPECT_EQ(d.save_button->text(), translate("Save"));
  EXPECT_EQ(d.environment_combo->itemText(0), translate("WP profile env legal"));
  // Listed in the order of the combo's entries, because the loop compares by index.
  const QStringList region_keys = {"WP profile region AE", "WP profile region IL", "WP profile region US",
                                   "WP profile region EU", "WP profile region other"};
  for (int i = 0; i < region_keys.size(); ++i)
    EXPECT_EQ(d.region_combo->itemText(i), translate(region_keys[i]));
  EXPECT_EQ(d.language_combo->itemText(0), "עברית");
  EXPECT_EQ(d.language_combo->itemText(2), "English");

  // A language with no entry in the list leaves the first one selected, and entry 0 is Hebrew,
  // hence "he".
  WorkspaceProfileSettingsDialog unknown(translate, profile_of("general"), "fr");
  EXPECT_EQ(unknown.selected_language(), "he");
  EXPECT_EQ(QDialog::Rejected, [&] {
    unknown.cancel_button->click();
    return unknown.result();
  }());
  EXPECT_EQ(unknown.result_profile, profile_of("general")) << "Cancel keeps the given profile";
}

// ---------------------------------------------------------------- the window

using testsupport::read_settings;
using testsupport::settings_file;
using testsupport::write_settings;

// Counts only dialogs; message boxes and file pickers recorded by the same prompter are left out.
// Each comparison adds 0 or 1.
int dialog_calls(const ScriptedPrompter& prompter) {
  int n = 0;
  for (const auto& call : prompter.calls()) n += call.kind == ScriptedPrompter::Kind::Dialog;
  return n;
}

// Gives each window test a settings file with the workspace off and English as the language, zero
// delays for the onboarding question, and a scripted prompter.
class WindowProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
    // The question is looked at on the next turn of the event loop, not 400 ms later.
    CaseSideSeams seams = kSeams;
    seams.profile_question_delay_ms = 0;
    seams.profile_question_retry_ms = 0;
    CaseSide::set_default_seams(std::move(seams));
  }
  // The windows are locals of the test body and are gone by now, so the file can be removed and
  // the delays put back for later tests.
  void TearDown() override {
    QFile::remove(settings_file());
    CaseSide::set_default_seams(kSeams);
  }

  // Copied when the fixture is constructed, before SetUp() changes the defaults, so TearDown()
  // restores the real ones.
  const CaseSideSeams kSeams = CaseSide::default_seams();

  // Declared before the seam that refers to it, so it is destroyed after the seam.
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
};

// Runs the question through a first window, a second signed-in view of that window, and a window
// opened later, counting dialogs along the way.
TEST_F(WindowProfileTest, OnboardingAnsweredOnceIsNeverAskedAgainButClosedIsAskedAtTheNextView) {
  struct Case {
    const char* name;
    int code;
    std::function<void(QObject*)> act;
    bool completed;
    QString environment;
  };
  const std::vector<Case> cases = {
      {"continue with financial", QDialog::Accepted,
       [](QObject* o) {
         auto* d = qobject_cast<WorkspaceProfileOnboardingDialog*>(o);
         d->environment_buttons[1]->setChecked(true);
         d->continue_button->click();
       },
       true, "financial"},
      {"skip", QDialog::Accepted,
       [](QObject* o) { qobject_cast<WorkspaceProfileOnboardingDialog*>(o)->skip(); }, true, "general"},
      {"closed", QDialog::Rejected, [](QObject* o) { qobject_cast<QDialog*>(o)->reject(); }, false, "legal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the file back to unanswered; otherwise the completed flag stored by one case would
    // silence the question in the next.
    write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
    // A prompter for each case starts the count at zero and keeps the script of one case out of
    // the next.
    ScriptedPrompter answers;
    platform::ScopedSeam<platform::Prompter> scoped{answers};
    answers.answer_dialog(c.code, [&c](QObject* o) {
      ASSERT_TRUE(qobject_cast<WorkspaceProfileOnboardingDialog*>(o));
      c.act(o);
    });
    // The question comes on its own a moment after the first signed-in view.
    TolvanDocsApp w;
    w.show();
    QTRY_COMPARE_WITH_TIMEOUT(dialog_calls(answers), 1, 3000);
    EXPECT_EQ(ui_of(w).settings().workspace_profile_completed, c.completed);
    EXPECT_EQ(read_settings().value("workspace_profile_completed").toBool(), c.completed);
    // After a close the window keeps legal, although the rejected dialog holds general: a rejected
    // profile is not adopted.
    EXPECT_EQ(ui_of(w).settings().workspace_profile.work_environment, c.environment);

    // The next signed-in view, and a window opened afterwards.
    w.show_authenticated_ui();
    TolvanDocsApp later;
    later.show();
    testsupport::drain();  // both windows have looked at the question
    // Closed adds up to 3: the first view, the repeated view of the same window, and the later
    // window. An answered question stays at 1.
    EXPECT_EQ(dialog_calls(answers), c.completed ? 1 : 3);
  }
}

// Both windows are built while nothing is answered, so the second can know of the answer only if
// it is passed on or looked up again.
TEST_F(WindowProfileTest, AWindowOpenedBeforeTheAnswerDoesNotAskAgain) {
  TolvanDocsApp first, second;
  first.show();
  second.show();
  prompter.answer_dialog(QDialog::Accepted, [&first](QObject* o) {
    // Another signed-in view while the question is open stacks no second one.
    first.case_side()->maybe_show_workspace_profile_onboarding();
    qobject_cast<WorkspaceProfileOnboardingDialog*>(o)->skip();
  });
  first.case_side()->maybe_show_workspace_profile_onboarding();
  second.case_side()->maybe_show_workspace_profile_onboarding();
  // Three requests were made, by the first window, from inside its open dialog, and by the second
  // window, and only one dialog came of them.
  EXPECT_EQ(dialog_calls(prompter), 1);
  EXPECT_TRUE(ui_of(second).settings().workspace_profile_completed);

  // A hidden window asks nothing.
  write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
  // Built after the file went back to unanswered, so being hidden is what keeps this window
  // silent.
  TolvanDocsApp hidden;
  hidden.case_side()->maybe_show_workspace_profile_onboarding();
  EXPECT_EQ(dialog_calls(prompter), 1);
}

TEST_F(WindowProfileTest, TheQuestionWaitsForAnotherOpenQuestionInsteadOfStackingOverIt) {
  TolvanDocsApp w;
  w.show();
  // Opened with show() and not exec(), so it counts as the active modal widget while the test goes
  // on running.
  QDialog other(&w);
  other.setModal(true);
  other.show();
  ASSERT_TRUE(QApplication::activeModalWidget());
  prompter.answer_dialog(QDialog::Accepted,
                         [](QObject* o) { qobject_cast<WorkspaceProfileOnboardingDialog*>(o)->skip(); });
  w.case_side()->maybe_show_workspace_profile_onboarding();
  testsupport::drain();  // the window has looked again, more than once, while the other is open
  EXPECT_EQ(dialog_calls(prompter), 0);
  // Nobody calls the onboarding again after this; the window's own repeated look has to find the
  // way free and ask.
  other.close();
  QTRY_COMPARE_WITH_TIMEOUT(dialog_calls(prompter), 1, 3000);
  EXPECT_TRUE(ui_of(w).settings().workspace_profile_completed);
}

// Saves a change of language alone, then makes changes and cancels them. The window is never
// shown, so the onboarding question does not get in between.
TEST_F(WindowProfileTest, ProfileSettingsSwitchTheLanguageAndCompleteTheProfile) {
  TolvanDocsApp w;
  ASSERT_EQ(ui_of(w).current_language(), "en");
  // Only the language changes.
  prompter.answer_dialog(QDialog::Accepted, [](QObject* o) {
    auto* d = qobject_cast<WorkspaceProfileSettingsDialog*>(o);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->selected_language(), "en");
    d->language_combo->setCurrentIndex(d->language_combo->findData("ar"));
    d->save();
  });
  w.case_side()->show_workspace_profile_settings();
  EXPECT_EQ(ui_of(w).current_language(), "ar");
  EXPECT_EQ(w.t("Save"), TranslationManager::table_for("ar").value("Save"));
  EXPECT_TRUE(ui_of(w).settings().workspace_profile_completed);
  const QJsonObject stored = read_settings();
  EXPECT_EQ(stored.value("language").toString(), "ar");
  EXPECT_TRUE(stored.value("workspace_profile_completed").toBool());
  // SetUp() wrote no profile, so legal and DD/MM/YYYY are what the dialog offered untouched;
  // saving stores them along with the new language.
  EXPECT_EQ(stored.value("workspace_profile").toObject().value("work_environment").toString(), "legal");
  EXPECT_EQ(stored.value("workspace_profile").toObject().value("date_format").toString(), "DD/MM/YYYY");

  // Cancel changes nothing.
  prompter.answer_dialog(QDialog::Rejected, [](QObject* o) {
    auto* d = qobject_cast<WorkspaceProfileSettingsDialog*>(o);
    d->language_combo->setCurrentIndex(d->language_combo->findData("he"));
    d->environment_combo->setCurrentIndex(d->environment_combo->findData("business"));
  });
  w.case_side()->show_workspace_profile_settings();
  EXPECT_EQ(ui_of(w).current_language(), "ar");
  EXPECT_EQ(ui_of(w).settings().workspace_profile.work_environment, "legal");
  w.on_language_changed("en");
}

TEST_F(WindowProfileTest, AnOpenDialogFollowsTheWindowsThemeAndLanguage) {
  TolvanDocsApp w;
  // The window must start light, or the dark colour looked for below could have been there from
  // the beginning.
  ASSERT_FALSE(ui_of(w).theme_manager()->is_dark());
  prompter.answer_dialog(QDialog::Rejected, [&w](QObject* o) {
    auto* d = qobject_cast<WorkspaceProfileSettingsDialog*>(o);
    ASSERT_TRUE(d);
    // The system turns dark while the dialog is open.
    w.theme_follower()->on_system_changed(true);
    EXPECT_TRUE(d->styleSheet().contains(ThemeManager::DARK_THEME().value("surface")));
    w.on_language_changed("he");
    EXPECT_EQ(d->windowTitle(), TranslationManager::table_for("he").value("WP profile settings title"));
    EXPECT_EQ(d->region_combo->itemText(1),
              TranslationManager::table_for("he").value("WP profile region IL"));
  });
  w.case_side()->show_workspace_profile_settings();
  // The checks above sit in the callback; without this count they would pass unnoticed if the
  // dialog never opened.
  EXPECT_EQ(dialog_calls(prompter), 1);
  w.on_language_changed("en");
}

TEST_F(WindowProfileTest, WithTheWorkspaceOffTheEntriesSayItIsNotAvailableAndAProfileOnlySaves) {
  TolvanDocsApp w;
  ASSERT_FALSE(w.case_side()->workspace_context());
  // Finds an entry by its English label, which works because the fixture sets the language to
  // English. Gives null when no entry matches.
  const auto entry = [&](const char* key) -> QAction* {
    for (QAction* a : w.commands()->menu("settings")->actions())
      if (a->text() == english(key)) return a;
    return nullptr;
  };
  struct Case {
    const char* menu_key;
    const char* title;
  };
  for (const Case& c : {Case{"Cloud sync settings menu", "Cloud Sync"},
                        Case{"Import cases settings menu", "Import Cases from Folder"}}) {
    SCOPED_TRACE(c.menu_key);
    QAction* action = entry(c.menu_key);
    ASSERT_TRUE(action);
    // trigger() runs the connected slot before it returns, so the message can be read at once.
    action->trigger();
    const platform::MessageRequest box = prompter.last_message();
    EXPECT_EQ(box.title, c.title);
    EXPECT_EQ(box.text, "Smart Workspace is not available.");
  }
  EXPECT_EQ(dialog_calls(prompter), 0);
  ASSERT_TRUE(entry("WP profile settings menu"));

  ui_of(w).settings().workspace_profile = profile_of("engineering");
  // With false the profile is written but not marked completed; the later call without an argument
  // also sets the flag.
  w.case_side()->apply_workspace_profile(false);
  EXPECT_FALSE(read_settings().value("workspace_profile_completed").toBool());
  EXPECT_EQ(read_settings().value("workspace_profile").toObject().value("work_environment").toString(),
            "engineering");
  w.case_side()->apply_workspace_profile();
  EXPECT_TRUE(read_settings().value("workspace_profile_completed").toBool());
}

}  // namespace
