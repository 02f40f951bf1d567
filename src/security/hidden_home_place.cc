#include "security/hidden_home_place.h"

#include <array>

#include "security/path_canonicalization.h"
#include "security/path_policy.h"
#include "support/user_paths.h"

namespace nurlo::HiddenHomePlace {

namespace {

size_t componentCount(const std::string& path) {
  size_t count = 0;
  for (size_t index = 0; index < path.size(); ++index) {
    if (path[index] != '/' && (index == 0 || path[index - 1] == '/')) ++count;
  }
  return count;
}

// Where the path's last hidden component below the home folder ends; none
// when no component there begins with ".". The home folder's own components
// are counted, not measured: a spelling that differs only in case may differ
// in length too.
std::optional<size_t> endOfLastHidden(const std::string& path, size_t homeComponents) {
  size_t index = 0;
  size_t seen = 0;
  std::optional<size_t> end;
  while (index < path.size()) {
    while (index < path.size() && path[index] == '/') ++index;
    const size_t start = index;
    while (index < path.size() && path[index] != '/') ++index;
    if (index == start) break;
    if (++seen > homeComponents && path[start] == '.') end = index;
  }
  return end;
}

bool opens(const std::string& root, const std::string& path, const std::string& place, bool ignoringCase) {
  for (const std::string& form : PathPolicy::ruleForms(root)) {
    if (PathCanonicalization::isWithin(path, form, ignoringCase) &&
        PathCanonicalization::isWithin(form, place, ignoringCase)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool judgesTool(std::string_view tool) {
  static constexpr std::array<std::string_view, 7> kTools = {
      "files_read", "files_write", "files_copy", "files_move", "files_rename", "files_create_directory", "files_trash"};
  for (std::string_view judged : kTools) {
    if (judged == tool) return true;
  }
  return false;
}

std::optional<std::string> closedPlaceOf(const std::string& canonicalPath, const std::vector<std::string>& allowedRoots,
                                         bool ignoringCase) {
  for (const std::string& home : PathPolicy::ruleForms(UserPaths::home())) {
    if (home == "/" || !PathCanonicalization::isWithin(canonicalPath, home, ignoringCase)) continue;
    auto end = endOfLastHidden(canonicalPath, componentCount(home));
    if (!end) continue;
    std::string place = canonicalPath.substr(0, *end);
    for (const std::string& root : allowedRoots) {
      if (opens(root, canonicalPath, place, ignoringCase)) return std::nullopt;
    }
    return place;
  }
  return std::nullopt;
}

}  // namespace nurlo::HiddenHomePlace
