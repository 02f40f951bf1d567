#include "confirmation/abandoned_question_watch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "confirmation/confirmation_test_support.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "support/file_io.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using namespace std::chrono_literals;
namespace Mailbox = SharedConfirmationMailbox;

// Each question left by an asker that ended is told of once, on the first
// look that finds it; a question whose asker runs is never told of.
TEST(AbandonedQuestionWatch, TellsOfEachAbandonedQuestionOnce) {
  testing::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  Mailbox::publish(testing::sampleRequest());
  const auto abandon = [] {
    nlohmann::json request = testing::sampleRequest();
    request["askerPid"] = testing::ChildProcess::deadPid();
    FileIO::writeAtomically(Mailbox::requestPath(request["id"]), request.dump());
  };
  std::atomic<int> told = 0;
  const auto toldReaches = [&](int count) {
    for (int i = 0; i < 10'000 && told.load() < count; ++i) std::this_thread::sleep_for(1ms);
    return told.load() == count;
  };
  AbandonedQuestionWatch watch([&] { ++told; }, 5ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(told.load(), 0) << "a question whose asker runs";
  abandon();
  EXPECT_TRUE(toldReaches(1));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(told.load(), 1) << "told again of the same question";
  abandon();
  EXPECT_TRUE(toldReaches(2));
}

}  // namespace
}  // namespace nurlo
