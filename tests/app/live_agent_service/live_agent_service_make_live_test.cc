// The application's own service, as the shell builds it: real parts in a
// fresh home, nothing scripted.
#include <gtest/gtest.h>

#include "app/live_agent_service/live_agent_service.h"
#include "app/live_agent_service/recording_alert_presenter.h"
#include "support/main_queue.h"
#include "testing/scoped_home.h"

namespace nurlo::testing {
namespace {

TEST(LiveAgentServiceMakeLive, BuildsRefreshesMonitorsAndGoesAway) {
  ScopedHome home;
  auto service = LiveAgentService::makeLive(std::make_shared<RecordingAlertPresenter>());
  ASSERT_TRUE(service);
  EXPECT_EQ(service->configPath(), home.path() + "/.nurlo/config.json");
  ASSERT_EQ(service->systemPermissions().size(), 3u);
  ASSERT_FALSE(service->clients().empty());
  EXPECT_EQ(service->clients()[0].id, "apple-intelligence");
  EXPECT_FALSE(service->tools().empty());
  service->startMonitoring();
  service->watchConnectionsBriefly();
  service.reset();
  MainQueue::drain();
}

}  // namespace
}  // namespace nurlo::testing
