// What a tool's work answers: the sentence the client reads, and whether the
// work did what was asked. The outcome is set where the work knows it, so
// nothing downstream has to guess it from the sentence.
#pragma once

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

  // A plain sentence is a success: most answers are, so they stay plain.
  ToolText(std::string sentence = {}, ToolOutcome how = ToolOutcome::succeeded)
      : text(std::move(sentence)), outcome(how) {}
  ToolText(const char* sentence) : text(sentence) {}

  static ToolText failed(std::string sentence) { return {std::move(sentence), ToolOutcome::failed}; }
  static ToolText refused(std::string sentence) { return {std::move(sentence), ToolOutcome::refused}; }

  bool succeeded() const { return outcome == ToolOutcome::succeeded; }
  bool operator==(const ToolText&) const = default;
};

}  // namespace nurlo
