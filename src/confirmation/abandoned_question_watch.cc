#include "confirmation/abandoned_question_watch.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "confirmation/shared_confirmation_mailbox.h"

namespace nurlo {

AbandonedQuestionWatch::AbandonedQuestionWatch(std::function<void()> abandoned, std::chrono::milliseconds interval)
    : thread_([abandoned = std::move(abandoned), interval](std::stop_token stop) {
        std::mutex pause;
        std::condition_variable_any woken;
        // The count, not the questions: a look at a mailbox of thousands of
        // questions left behind then costs what changed since the last.
        uint64_t told = 0;
        while (!stop.stop_requested()) {
          const uint64_t endings = SharedConfirmationMailbox::abandonments();
          const bool fresh = endings != told;
          told = endings;
          if (fresh) abandoned();
          std::unique_lock lock(pause);
          woken.wait_for(lock, stop, interval, [] { return false; });
        }
      }) {}

AbandonedQuestionWatch::~AbandonedQuestionWatch() = default;

}  // namespace nurlo
