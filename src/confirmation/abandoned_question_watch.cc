#include "confirmation/abandoned_question_watch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "confirmation/shared_confirmation_mailbox.h"

namespace nurlo {

AbandonedQuestionWatch::AbandonedQuestionWatch(std::function<void()> abandoned, std::chrono::milliseconds interval)
    : thread_([abandoned = std::move(abandoned), interval](std::stop_token stop) {
        std::mutex pause;
        std::condition_variable_any woken;
        std::set<std::string> told;
        while (!stop.stop_requested()) {
          const auto found = SharedConfirmationMailbox::abandoned();
          std::set<std::string> now(found.begin(), found.end());
          const bool fresh = std::ranges::any_of(now, [&](const std::string& id) { return !told.contains(id); });
          // Only those still there are remembered: the sweep takes the files
          // in the end, and the set stays as small as the folder.
          told = std::move(now);
          if (fresh) abandoned();
          std::unique_lock lock(pause);
          woken.wait_for(lock, stop, interval, [] { return false; });
        }
      }) {}

AbandonedQuestionWatch::~AbandonedQuestionWatch() = default;

}  // namespace nurlo
