#include "confirmation/confirmation_ui_broker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "confirmation/confirmation_test_support.h"
#include "platform/system_clock.h"
#include "session/runtime_store.h"
#include "support/main_queue.h"
#include "testing/manual_clock.h"

namespace nurlo {
namespace {

TEST(ConfirmationUIBroker, TimeOutAnswersExpiredAndLeavesNoWaiter) {
  ConfirmationUIBroker broker;
  testing::ManualClock clock;
  const auto request = testing::sampleRequest();
  EXPECT_EQ(broker.wait(request, 0.05, clock), ConfirmationChoice::expired);
  broker.resume(request.id, ConfirmationChoice::allowOnce);  // a late answer finds nobody
  // No waiter is left behind: a new wait for the id is not turned away.
  EXPECT_EQ(broker.wait(request, 0.05, clock), ConfirmationChoice::expired);
}

TEST(ConfirmationUIBroker, SecondWaitForOneIdIsDeniedAndTheFirstGetsTheAnswer) {
  ConfirmationUIBroker broker;
  const auto request = testing::sampleRequest();
  ConfirmationChoice first = ConfirmationChoice::expired;
  std::thread waiting([&] {
    SystemClock clock;
    first = broker.wait(request, 600, clock);
  });
  // A parked waiter lists its question in the runtime store.
  const auto listed = [&] {
    MainQueue::drain();
    const auto pending = RuntimeStore::shared().state().pendingConfirmations;
    return std::find(pending.begin(), pending.end(), request) != pending.end();
  };
  while (!listed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  testing::ManualClock instant;
  EXPECT_EQ(broker.wait(request, 60, instant), ConfirmationChoice::deny);
  EXPECT_TRUE(instant.sleeps.empty()) << "denied at once";
  broker.resume(request.id, ConfirmationChoice::persist);
  waiting.join();
  EXPECT_EQ(first, ConfirmationChoice::persist);
}

}  // namespace
}  // namespace nurlo
