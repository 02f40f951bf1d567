// The home folder's hidden places: every name beginning with "." at any depth
// below the home folder. Settings, keys, histories and tokens live there, and
// so does most of what shells, desktops, editors, package tools and git run
// or load on their own, far more places than any list can name. A file call
// that reads a file's content there, or creates, copies, moves, writes or
// trashes anything there, needs the user's yes, given for the session at
// most. A folder named among the allowed paths that is itself such a place,
// or lies inside one, opens what it holds; the home folder does not.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurlo::HiddenHomePlace {

inline constexpr std::string_view kReason = "a hidden place in your home folder: settings and keys live there";

// Whether the tool reads a file's content or changes anything at the paths
// it names. Listing, searching names and reading metadata are not asked.
bool judgesTool(std::string_view tool);

// The deepest hidden place (home folder plus the path's components up to its
// last hidden one) that the canonical path lies at or below, unless one of
// the allowed roots lies at or inside that place and holds the path; none
// when the path needs no question.
std::optional<std::string> closedPlaceOf(const std::string& canonicalPath, const std::vector<std::string>& allowedRoots,
                                         bool ignoringCase);

// The home folder and the allowed roots in all their forms, resolved once:
// for judging every entry of a tree, at a cost that does not grow with the
// depth of the rules.
struct Forms {
  std::vector<std::string> homes;
  std::vector<std::string> roots;
};
Forms formsOf(const std::vector<std::string>& allowedRoots);
std::optional<std::string> closedPlaceOf(const std::string& canonicalPath, const Forms& forms, bool ignoringCase);
// Whether the path is the home folder or lies below it, in any of its forms.
bool isInHome(const std::string& canonicalPath, const Forms& forms, bool ignoringCase);

}  // namespace nurlo::HiddenHomePlace
