// One entry of the file policy, an allowed folder or a protected path, as
// the access screen shows it.
#pragma once

#include <optional>
#include <string>

namespace nurlo::kit {

struct FolderRule {
  enum class Kind { allowed, protected_ };

  std::string path;
  Kind kind = Kind::allowed;
  bool isBuiltIn = false;
  std::optional<std::string> reason;  // why a path is protected

  bool operator==(const FolderRule&) const = default;

  // "a:" or "p:" and the path, so one path can be listed both ways.
  std::string id() const;

  // The path with the home folder shown as "~": the home itself, or a path
  // below it ("~/Documents"). Exact comparison; an empty home changes nothing.
  std::string displayPath(const std::string& home) const;
};

}  // namespace nurlo::kit
