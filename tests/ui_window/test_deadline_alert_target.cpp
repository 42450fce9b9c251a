// The window's side of the deadline monitor: when the window counts as showing
// a document, its panel's bell, and the one monitor the windows share.
#include <gtest/gtest.h>

#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <memory>

#include "core/app/window/deadline_alert_target.h"
#include "smart_workspace/integration/shared_deadline_monitor.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/workspace_panel_probe.h"
#include "translations/translation_manager.h"

namespace {

sw::Translator english() {
  const TranslationTable* table = &TranslationManager::table_for(QStringLiteral("en"));
  return [table](const QString& key) { return table->value(key, key); };
}

struct Screens {
  QWidget window;
  QWidget* sign_in = new QWidget(&window);
  QWidget* home = new QWidget(&window);
  QWidget* pages = new QWidget(&window);
  WindowDeadlineAlertTarget* target = new WindowDeadlineAlertTarget(
      &window, [this] { return sign_in; }, [this] { return home; });
};

TEST(WindowDeadlineAlertTarget, ADocumentShowsWhileNeitherSignInNorHomeIsVisible) {
  struct Case {
    const char* what;
    bool sign_in, home, document;
  };
  const Case cases[] = {{"sign-in screen", true, false, false},
                        {"home screen", false, true, false},
                        {"the pages", false, false, true}};
  for (const Case& c : cases) {
    Screens s;
    s.window.show();
    s.sign_in->setVisible(c.sign_in);
    s.home->setVisible(c.home);
    EXPECT_EQ(s.target->shows_document(), c.document) << c.what;
  }
  // A window built without either screen shows its document.
  QWidget bare;
  WindowDeadlineAlertTarget target(&bare, [] { return nullptr; }, {});
  EXPECT_TRUE(target.shows_document());
}

TEST(WindowDeadlineAlertTarget, TheBellIsFlashedOnlyWhenThereIsOneAndItIsStill) {
  Screens s;
  EXPECT_FALSE(s.target->offers_deadline_alert());
  s.target->start_deadline_alert();  // no panel: nothing to flash

  auto* panel = new WorkspacePanel(english(), nullptr, QStringLiteral("en"), &s.window);
  s.target->set_panel(panel);
  EXPECT_TRUE(s.target->offers_deadline_alert());
  for (const auto& [phase, running] :
       {std::pair{"red", true}, {"black", true}, {"", false}, {"off", false}}) {
    ui_of(panel).todays_work_btn()->setProperty("deadlineAlert", QString::fromLatin1(phase));
    EXPECT_EQ(s.target->deadline_alert_running(), running) << phase;
  }
  s.target->start_deadline_alert();
  EXPECT_TRUE(s.target->deadline_alert_running());
  panel->deadlines_section()->clear_deadline_alert();

  // The panel going leaves the window without a bell.
  delete panel;
  EXPECT_FALSE(s.target->offers_deadline_alert());
}

TEST(SharedDeadlineMonitor, LaterWindowsGetTheFirstWindowsMonitor) {
  auto first = std::make_unique<Screens>();
  DeadlineMonitor* monitor = SharedDeadlineMonitor::join_or_make(first->target, nullptr);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(SharedDeadlineMonitor::current(), monitor);

  Screens second;
  EXPECT_EQ(SharedDeadlineMonitor::join_or_make(second.target, nullptr), monitor);
  Screens plain;  // a window without the case workspace
  EXPECT_EQ(SharedDeadlineMonitor::join(plain.target), monitor);

  // Without the running program the monitor waits to be driven.
  EXPECT_FALSE(monitor->check_timer()->isActive());

  // A closed window's target leaves; the monitor stays for the others.
  first.reset();
  EXPECT_EQ(SharedDeadlineMonitor::current(), monitor);
}

}  // namespace
