// Why a workflow reference could not be loaded; its description is the text
// the workflow tools answer with.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace nurlo {

struct WorkflowLoadError {
  struct Missing {
    std::string reference;
    bool operator==(const Missing&) const = default;
  };
  struct Corrupted {
    std::string fileName;  // the last path component
    std::string reason;
    bool operator==(const Corrupted&) const = default;
  };
  // Valid JSON, yet nested deeper than the reader takes any file.
  struct TooDeep {
    std::string fileName;
    bool operator==(const TooDeep&) const = default;
  };
  // Past the most a workflow file may hold: never read.
  struct TooLarge {
    std::string fileName;
    uint64_t bytes = 0;
    bool operator==(const TooLarge&) const = default;
  };
  struct UnsupportedVersion {
    int64_t version = 0;
    bool operator==(const UnsupportedVersion&) const = default;
  };

  std::variant<Missing, Corrupted, TooDeep, TooLarge, UnsupportedVersion> reason;

  bool operator==(const WorkflowLoadError&) const = default;
  std::string description() const;
};

}  // namespace nurlo
