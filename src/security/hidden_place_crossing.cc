#include "security/hidden_place_crossing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "security/path_canonicalization.h"
#include "support/file_tree.h"
#include "support/owned_fd.h"

namespace nurlo {

HiddenPlaceCrossing::HiddenPlaceCrossing(std::string from, std::string to, const std::vector<std::string>& allowedRoots,
                                         bool ignoringCase)
    : from_(std::move(from)), to_(std::move(to)), forms_(HiddenHomePlace::formsOf(allowedRoots)),
      ignoringCase_(ignoringCase) {
  const bool closedFrom = closed(from_);
  const bool closedTo = closed(to_);
  namesHidden_ = closedFrom || closedTo;
  // An entry is hidden where its end is, or where a name of its own begins
  // with "." below a place in the home folder.
  const bool dotsHiddenFrom = closedFrom || HiddenHomePlace::isInHome(from_, forms_, ignoringCase_);
  const bool dotsHiddenTo = closedTo || HiddenHomePlace::isInHome(to_, forms_, ignoringCase_);
  if (dotsHiddenTo && !dotsHiddenFrom) unseen_ = HiddenCrossing::in;
  // Below either end, an allowed folder may open a hidden place at any
  // depth: only a look at each entry tells.
  const bool rootBelow = std::ranges::any_of(forms_.roots, [&](const std::string& root) {
    return (root != from_ && PathCanonicalization::isWithin(root, from_, ignoringCase_)) ||
           (root != to_ && PathCanonicalization::isWithin(root, to_, ignoringCase_));
  });
  if (rootBelow) return;
  // Otherwise the two ends differ for some entry only when they differ in
  // one of those.
  possible_ = closedFrom != closedTo || dotsHiddenFrom != dotsHiddenTo;
}

std::string HiddenPlaceCrossing::joined(const std::string& base, std::string_view relative) {
  if (relative.empty()) return base;
  std::string path = base;
  if (!path.ends_with('/')) path += '/';
  path += relative;
  return path;
}

bool HiddenPlaceCrossing::closed(const std::string& path) const {
  return HiddenHomePlace::closedPlaceOf(path, forms_, ignoringCase_).has_value();
}

HiddenCrossing HiddenPlaceCrossing::of(std::string_view relative) const {
  if (!possible_) return HiddenCrossing::none;
  const bool hiddenThere = closed(from(relative));
  const bool hiddenHere = closed(to(relative));
  if (hiddenThere && !hiddenHere) return HiddenCrossing::out;
  if (!hiddenThere && hiddenHere) return HiddenCrossing::in;
  return HiddenCrossing::none;
}

HiddenPlaceCrossing::Found HiddenPlaceCrossing::firstIn(int folder, const std::string& name) const {
  Found found;
  if (!possible_) return found;
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return found;
  if ((found.way = of("")) != HiddenCrossing::none) return found;
  if (!S_ISDIR(info.st_mode)) return found;
  // A look that stops early has not seen what lies past where it stopped,
  // and a move carries that along all the same.
  const auto unseen = [&](int why) {
    found.way = unseen_;
    found.relative.clear();
    found.stopped = why;
    return found;
  };
  OwnedFd inside(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!inside.ok()) return unseen(errno);
  // Walked from "", each entry's path is "/" and its place below the item.
  const auto look = [&](int, const std::string&, const std::string& path, const struct stat&) {
    std::string_view below = std::string_view(path).substr(1);
    found.way = of(below);
    if (found.way == HiddenCrossing::none) return FileTree::Visit::descend;
    found.relative = below;
    return FileTree::Visit::stop;
  };
  // A folder the look cannot enter is as unseen as one past its depth.
  if (int stopped = FileTree::walk(inside.get(), "", look, FileTree::Unseen::stop)) return unseen(stopped);
  return found;
}

}  // namespace nurlo
