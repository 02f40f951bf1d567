#include "workflow/workflow_file_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "security/path_arguments.h"
#include "security/path_canonicalization.h"
#include "security/path_policy.h"
#include "security/tool_profiles.h"
#include "support/user_paths.h"

namespace nurlo::WorkflowFileCheck {
namespace {

// What a file tool does with one of its path arguments, in the order the
// tool itself looks at them.
struct PathUse {
  std::string_view argument;
  bool item = false;        // the item itself (a link, not what it leads to), as copy, move and trash take it
  bool mustExist = false;   // refused when nothing is there
  bool mustBeFree = false;  // refused when something is there
  bool changes = false;     // what is there, or below it, may differ afterwards
};

struct FileTool {
  std::string_view name;
  std::array<PathUse, 2> uses;  // an empty argument name ends the list
  bool mayReplace = false;      // "overwrite": true lets it replace what is there
};

constexpr PathUse kWritten{"path", false, false, true, true};
constexpr PathUse kCarriedTo{"to", false, false, true, true};

constexpr std::array<FileTool, 7> kFileTools = {{
    {"files_write", {kWritten, {}}, true},
    {"files_create_directory", {PathUse{"path", false, false, false, true}, {}}},
    {"files_read", {PathUse{"path", false, true, false, false}, {}}},
    {"files_trash", {PathUse{"path", true, true, false, true}, {}}},
    {"files_copy", {kCarriedTo, PathUse{"from", true, true, false, false}}},
    {"files_move", {PathUse{"from", true, true, false, true}, kCarriedTo}},
    {"files_rename", {PathUse{"from", true, true, false, true}, kCarriedTo}},
}};

const FileTool* fileTool(std::string_view name) {
  auto found = std::ranges::find(kFileTools, name, &FileTool::name);
  return found == kFileTools.end() ? nullptr : &*found;
}

bool onlyReads(const std::string& tool) {
  auto profile = ToolProfiles::find(tool);
  return profile && profile->risk == RiskLevel::readOnly;
}

// One path argument of a call: the place the tool acts on, and every form
// of it another call could reach it by.
struct Place {
  const PathUse* use = nullptr;
  std::string acted;
  std::array<std::string, 2> forms;
};

// Whether one path is the other or lies inside it; letter case aside, since
// a volume may ignore it and then more calls count as near each other.
bool near(const std::string& one, const std::string& other) {
  return PathCanonicalization::isWithin(one, other, true) || PathCanonicalization::isWithin(other, one, true);
}

bool nearAny(const Place& place, const std::vector<std::string>& touched) {
  return std::ranges::any_of(place.forms, [&](const std::string& form) {
    return std::ranges::any_of(touched, [&](const std::string& path) { return near(form, path); });
  });
}

// Whether the policy lets the tool reach the place at all; nothing is
// looked up where it does not.
bool reachable(const Place& place) {
  if (PathPolicy::check(place.acted)) return false;
  return !place.use->item || !PathPolicy::check(place.forms[0]);
}

enum class Found { something, nothing, unknown };

Found lookUp(const std::string& place) {
  struct stat info {};
  if (::lstat(place.c_str(), &info) == 0) return Found::something;
  return errno == ENOENT || errno == ENOTDIR ? Found::nothing : Found::unknown;
}

}  // namespace

std::optional<Refusal> firstRefusal(const std::vector<PlannedCall>& calls) {
  // Every form of every place an earlier call may have changed.
  std::vector<std::string> touched;
  for (const PlannedCall& call : calls) {
    const FileTool* tool = fileTool(call.tool);
    if (!tool) {
      if (onlyReads(call.tool)) continue;
      return std::nullopt;
    }
    // A call whose paths are refused outright, missing or not texts fails
    // in its own words, and the replay ends there.
    if (!call.arguments.is_object() || PathArguments::problem(call.arguments)) return std::nullopt;
    std::vector<Place> places;
    for (const PathUse& use : tool->uses) {
      if (use.argument.empty()) break;
      auto found = call.arguments.find(use.argument);
      if (found == call.arguments.end() || !found->is_string()) return std::nullopt;
      const std::string& text = found->get_ref<const std::string&>();
      Place place{&use, {}, {PathCanonicalization::canonicalPath(text), PathCanonicalization::canonicalItemPath(text)}};
      place.acted = use.item ? place.forms[1] : place.forms[0];
      places.push_back(std::move(place));
    }

    const auto overwrite = call.arguments.find("overwrite");
    const bool replaces =
        tool->mayReplace && overwrite != call.arguments.end() && overwrite->is_boolean() && overwrite->get<bool>();
    // The policy speaks of a place it refuses, before the tool looks, and
    // the replay ends there.
    if (!std::ranges::all_of(places, reachable)) return std::nullopt;
    for (const Place& place : places) {
      if (nearAny(place, touched) || !(place.use->mustExist || place.use->mustBeFree)) continue;
      const Found found = lookUp(place.acted);
      Refusal refusal{call.number, call.tool, Refusal::Kind::exists, std::string(place.use->argument), place.acted, {}};
      if (place.use->mustExist && found == Found::nothing) {
        refusal.kind = Refusal::Kind::missing;
        return refusal;
      }
      if (place.use->mustBeFree && !replaces && found == Found::something) {
        for (const Place& other : places) {
          if (other.use->argument == "from") refusal.source = other.acted;
        }
        return refusal;
      }
    }
    for (const Place& place : places) {
      if (!place.use->changes) continue;
      touched.insert(touched.end(), place.forms.begin(), place.forms.end());
    }
    if (call.tool == "files_trash") {
      touched.push_back(PathCanonicalization::canonicalItemPath(UserPaths::trashDirectory()));
    }
  }
  return std::nullopt;
}

}  // namespace nurlo::WorkflowFileCheck
