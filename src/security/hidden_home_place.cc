/*
 * Finds the hidden folder under the home folder that closes a path to the file tools, unless an
 * allowed root opens it. formsOf prepares the spellings of the home folder and roots, and
 * closedPlaceOf finds the deepest hidden component and tries the roots against it. Paths must
 * already be canonical.
 */
#include "security/hidden_home_place.h"

#include <algorithm>
#include <array>

#include "security/path_canonicalization.h"
#include "security/path_policy.h"
#include "support/user_paths.h"

namespace nurlo::HiddenHomePlace {

namespace {

size_t componentCount(const std::string& path) {
  size_t count = 0;
  for (size_t index = 0; index < path.size(); ++index) {
    // A component starts at a non-slash after a slash or at the very beginning, so "/Users/x" and
    // "/Users//x/" both count 2.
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
    // A later hidden component overwrites an earlier one, so the deepest wins. For
    // "/Users/x/.config/app/f" and 2 home components the end is 16, just past ".config".
    if (++seen > homeComponents && path[start] == '.') end = index;
  }
  return end;
}

// The root must hold the path and itself lie at or below the hidden place. For that path
// "/Users/x" opens nothing, but "/Users/x/.config/app" does.
bool opens(const std::string& form, const std::string& path, const std::string& place, bool ignoringCase) {
  return PathCanonicalization::isWithin(path, form, ignoringCase) &&
         PathCanonicalization::isWithin(form, place, ignoringCase);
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
  // Builds the forms anew on each call; a caller with many paths can call formsOf once and use the
  // other overload.
  return closedPlaceOf(canonicalPath, formsOf(allowedRoots), ignoringCase);
}

Forms formsOf(const std::vector<std::string>& allowedRoots) {
  Forms forms;
  for (std::string& home : PathPolicy::ruleForms(UserPaths::home())) {
    // With "/" as home every absolute path would count as inside it, so that form is left out.
    if (home != "/") forms.homes.push_back(std::move(home));
  }
  for (const std::string& root : allowedRoots) {
    for (std::string& form : PathPolicy::ruleForms(root)) forms.roots.push_back(std::move(form));
  }
  return forms;
}

std::optional<std::string> closedPlaceOf(const std::string& canonicalPath, const Forms& forms, bool ignoringCase) {
  for (const std::string& home : forms.homes) {
    if (!PathCanonicalization::isWithin(canonicalPath, home, ignoringCase)) continue;
    auto end = endOfLastHidden(canonicalPath, componentCount(home));
    // No hidden component under this spelling of the home folder; another spelling may still show
    // one.
    if (!end) continue;
    std::string place = canonicalPath.substr(0, *end);
    for (const std::string& root : forms.roots) {
      // One opening root settles it, and the remaining home forms are not tried.
      if (opens(root, canonicalPath, place, ignoringCase)) return std::nullopt;
    }
    return place;
  }
  return std::nullopt;
}

// Without home forms the answer is false for every path.
bool isInHome(const std::string& canonicalPath, const Forms& forms, bool ignoringCase) {
  return std::ranges::any_of(forms.homes, [&](const std::string& home) {
    return PathCanonicalization::isWithin(canonicalPath, home, ignoringCase);
  });
}

}  // namespace nurlo::HiddenHomePlace
