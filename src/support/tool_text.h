// What a tool's work answers: the sentence the client reads, and whether the
// work did what was asked. The outcome is set where the work knows it, so
// nothing downstream has to guess it from the sentence.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace nurlo {

enum class ToolOutcome {
  succeeded,
  // Tried and did not get there: not found, could not, timed out.
  failed,
  // Would not try: a policy, a guard or the user said no.
  refused,
};

struct ToolText {
  std::string text;
  ToolOutcome outcome = ToolOutcome::succeeded;
  // The work left everything as it found it: what was asked was so already,
  // or it stopped before touching anything. Set only where the work knows
  // it; the audit keeps no such call's record as the record of an act.
  bool changedNothing = false;
  // The user's answer to a question the work asked itself (a
  // ConfirmationChoice's text), which the audit keeps as it keeps the answer
  // to a question asked before the work began; none when it asked none.
  std::optional<std::string> confirmation;

  // A plain sentence is a success: most answers are, so they stay plain.
  ToolText(std::string sentence = {}, ToolOutcome how = ToolOutcome::succeeded)
      : text(std::move(sentence)), outcome(how) {}
  ToolText(const char* sentence) : text(sentence) {}

  static ToolText failed(std::string sentence) { return {std::move(sentence), ToolOutcome::failed}; }
  static ToolText refused(std::string sentence) { return {std::move(sentence), ToolOutcome::refused}; }

  bool succeeded() const { return outcome == ToolOutcome::succeeded; }
  // The same answer, saying it changed nothing.
  ToolText unchanged() && {
    changedNothing = true;
    return std::move(*this);
  }
  // The same answer, with the user's answer to the work's own question.
  ToolText answered(std::string choice) && {
    confirmation = std::move(choice);
    return std::move(*this);
  }
  // The same answer as the client reads it; what it changed is for the audit.
  bool operator==(const ToolText& other) const { return text == other.text && outcome == other.outcome; }
};

}  // namespace nurlo
