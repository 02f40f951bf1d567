// Plays the application's part for workers under one HOME: a worker refuses a
// confirmation at once when no application that shows questions runs, so a
// test that answers questions through the mailbox marks the application as
// running, with this test process as its live pid.
#pragma once

#include <string>

namespace nurlo::testing {

// Writes the application's presence marker under `home` (with or without
// windows); the worker reads it when it asks.
void markAppRunning(const std::string& home, bool windows = true);

// The id of the question a worker under `home` put in the mailbox, once it
// has (within 20 s); else empty.
std::string publishedQuestion(const std::string& home);
// Answers it through the mailbox as the application does.
void answerQuestion(const std::string& home, const std::string& question, const std::string& choice);

}  // namespace nurlo::testing
