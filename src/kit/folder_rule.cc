/*
 * Builds a rule's list identity and its home-shortened path.
 */
#include "kit/folder_rule.h"

#include <fmt/format.h>

namespace nurlo::kit {

std::string FolderRule::id() const { return (kind == Kind::allowed ? "a:" : "p:") + path; }

std::string FolderRule::displayPath(const std::string& home) const {
  if (home.empty()) return path;
  if (path == home) return "~";
  // The slash check keeps "/Users/annex" from counting as below "/Users/ann".
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
    return fmt::format("~{}", path.substr(home.size()));
  return path;
}

}  // namespace nurlo::kit
