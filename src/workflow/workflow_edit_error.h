// Why a step edit was refused; its description is the whole reply the
// caller sees, and the document is left as it was.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace nurlo {

struct WorkflowEditError {
  struct NoSuchStep {
    int64_t asked = 0;
    int64_t count = 0;
    bool operator==(const NoSuchStep&) const = default;
  };
  struct NoSuchArgument {
    std::string key;
    int64_t step = 0;
    bool operator==(const NoSuchArgument&) const = default;
  };
  struct EmptyWorkflow {
    bool operator==(const EmptyWorkflow&) const = default;
  };
  struct MissingKey {
    bool operator==(const MissingKey&) const = default;
  };
  struct NothingToChange {
    bool operator==(const NothingToChange&) const = default;
  };

  std::variant<NoSuchStep, NoSuchArgument, EmptyWorkflow, MissingKey, NothingToChange> reason;

  bool operator==(const WorkflowEditError&) const = default;
  std::string description() const;
};

}  // namespace nurlo
