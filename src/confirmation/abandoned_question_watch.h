// The application's look-out for questions whose asker ended without taking
// them back (a worker killed as it waited, which no signal handler sees):
// nobody reads their answers, so their cards must go, soon rather than at the
// next refresh, and make way for the questions behind them.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace nurlo {

class AbandonedQuestionWatch {
 public:
  static constexpr std::chrono::milliseconds defaultInterval{250};

  // Looks at the mailbox every `interval` on a thread of its own and calls
  // `abandoned` (on that thread) once for each look that finds a question
  // abandoned since the last.
  explicit AbandonedQuestionWatch(std::function<void()> abandoned,
                                  std::chrono::milliseconds interval = defaultInterval);
  // Stops the look-out and waits for its thread.
  ~AbandonedQuestionWatch();
  AbandonedQuestionWatch(const AbandonedQuestionWatch&) = delete;
  AbandonedQuestionWatch& operator=(const AbandonedQuestionWatch&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace nurlo
