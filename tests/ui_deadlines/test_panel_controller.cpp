// The workspace panel's controller on a real panel, a fresh case database and a
// fake window: binding and the light refresh, the cross-case lists and their actions.
#include <QTimer>

#include "panel_controller_fixture.h"

using namespace panel_controller_tests;

namespace {

TEST_F(PanelControllerTest, LightRefreshWithoutBoundCaseChangesNothing) {
  controller->_refresh();
  EXPECT_FALSE(controller->cross_case_refresh_timer()->isActive());
  EXPECT_TRUE(waits.empty());
}

}  // namespace
