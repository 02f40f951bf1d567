#include "capabilities/file_placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>
#include <vector>

#include "security/path_policy.h"
#include "support/owned_fd.h"

namespace nurlo::FilePlacement {

namespace {

constexpr std::string_view kBuildingPrefix = ".nurlo-tmp-";
constexpr size_t kBuildingDigits = 16;
// A missing folder made by another call just as this one makes it: look again.
constexpr int kMostAttempts = 8;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Names longer than this lose it when set aside: a name has at most 255 bytes.
constexpr size_t kLongestKeptName = 200;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityAt(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

std::optional<Identity> identityOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool isBuildingName(std::string_view name) {
  if (name.size() != kBuildingPrefix.size() + kBuildingDigits) return false;
  for (size_t index = 0; index < name.size(); ++index) {
    char c = name[index];
    char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (index < kBuildingPrefix.size()) {
      if (lower != kBuildingPrefix[index]) return false;
    } else if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))) {
      return false;
    }
  }
  return true;
}

// Why the item `holderName` in `holder` may not stand at `asName` in the
// folder: a protected path would be reached.
std::optional<Placement> policyObjection(const HeldFolder& folder, const std::string& asName, int holder,
                                         const std::string& holderName) {
  std::string path = folder.pathOf(asName);
  if (auto refusal = PathPolicy::check(path)) return Placement{0, std::move(refusal), {}};
  auto refusal = PathPolicy::checkPlacement(
      path, [&](const std::string& relative) { return carries(holder, holderName, relative); });
  if (refusal) return Placement{0, std::move(refusal), {}};
  return std::nullopt;
}

// The same, or the folder having left its path, looked at last: as little
// time as can be lies between that look and the rename after it, for a
// folder moved by someone outside the file calls' turns.
std::optional<Placement> objectionBefore(const HeldFolder& folder, const std::string& asName, int holder,
                                         const std::string& holderName) {
  if (auto refused = policyObjection(folder, asName, holder, holderName)) return refused;
  if (!folder.inPlace()) return Placement{kMovedAway, std::nullopt, {}};
  return std::nullopt;
}

// After a rename: the folder's place first, the quicker look, so what a
// moved folder received is taken back as soon as can be.
std::optional<Placement> objectionAfter(const HeldFolder& folder, const std::string& asName) {
  if (!folder.inPlace()) return Placement{kMovedAway, std::nullopt, {}};
  return policyObjection(folder, asName, folder.fd(), asName);
}

// The same for what now stands at the name, which must be what was put
// there.
std::optional<Placement> objectionToPlaced(const HeldFolder& folder, const std::string& name, const Identity& mine) {
  if (identityAt(folder.fd(), name) != mine) return Placement{kMovedAway, std::nullopt, {}};
  return objectionAfter(folder, name);
}

// Renames without replacing; 0 or the errno value.
int renamed(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
  return FileTree::renameNoReplace(fromFolder, fromName, toFolder, toName);
}

// Takes apart what this call made and put at the name, first renaming it to
// a building name so no other call can reach into it meanwhile.
void takeApart(const HeldFolder& folder, const std::string& name, const Identity& mine) {
  if (identityAt(folder.fd(), name) != mine) return;
  std::string building = buildingName();
  if (renamed(folder.fd(), name, folder.fd(), building) == 0) FileTree::remove(folder.fd(), building);
}

// Something a call put in place that turned out to be another's (swapped in
// at the temporary name after the call looked): back where it came from.
void returnForeign(const HeldFolder& folder, const std::string& name, const std::string& temporary,
                   const Identity& mine) {
  auto there = identityAt(folder.fd(), name);
  if (there && *there != mine) renamed(folder.fd(), name, folder.fd(), temporary);
}

// Puts what this call built under the building name in place, judging it
// before and after the rename; whatever may not stay is taken apart.
Placement putBuilt(const HeldFolder& to, const std::string& building, const std::string& name) {
  auto mine = identityAt(to.fd(), building);
  if (!mine) return {errno, std::nullopt, {}};
  if (auto refused = objectionBefore(to, name, to.fd(), building)) {
    FileTree::remove(to.fd(), building);
    return *refused;
  }
  if (int error = renamed(to.fd(), building, to.fd(), name)) {
    FileTree::remove(to.fd(), building);
    return {error, std::nullopt, {}};
  }
  if (auto refused = objectionToPlaced(to, name, *mine)) {
    takeApart(to, name, *mine);
    return *refused;
  }
  return {};
}

// Makes the folder under the building name in `base` and the chain of
// `below` inside it.
int buildChain(int base, const std::string& building, const std::vector<std::string>& below, mode_t mode) {
  if (::mkdirat(base, building.c_str(), mode) != 0) return errno;
  OwnedFd current(::openat(base, building.c_str(), kFolderFlags));
  for (const std::string& name : below) {
    if (!current.ok()) break;
    if (::mkdirat(current.get(), name.c_str(), mode) != 0) return errno;
    current.reset(::openat(current.get(), name.c_str(), kFolderFlags));
  }
  return current.ok() ? 0 : errno;
}

// A name beside the item's own that no protected path can hold, since no
// protected path has a step with a random part: "notes (set aside 1a2b3c4d)",
// or without the item's name where that would make it too long.
std::string asideName(const std::string& name) {
  std::string mark = "set aside " + buildingName().substr(kBuildingPrefix.size(), 8);
  return name.size() > kLongestKeptName ? mark : name + " (" + mark + ")";
}

// An item whose new place may not keep it goes back where it came from;
// when that folder has left its path meanwhile, or the way back is taken,
// it is set aside under a name no protected path can hold.
std::string putBack(const HeldFolder& from, const std::string& fromName, const HeldFolder& to,
                    const std::string& toName, const Identity& mine) {
  if (identityAt(to.fd(), toName) != mine) return {};
  if (renamed(to.fd(), toName, from.fd(), fromName) == 0) {
    if (from.inPlace()) return {};
    std::string aside = asideName(fromName);
    if (renamed(from.fd(), fromName, from.fd(), aside) == 0) {
      return "It was set aside as \"" + aside + "\" in the folder it came from, which was moved meanwhile.";
    }
    return {};
  }
  std::string aside = asideName(toName);
  if (renamed(to.fd(), toName, to.fd(), aside) == 0) return "It was set aside as " + to.pathOf(aside) + ".";
  return {};
}

}  // namespace

std::string errorText(int error) {
  if (error == kMovedAway) return "a folder on the way was moved while the call ran";
  return FileTree::errorText(error);
}

std::string buildingName() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device random;
  std::string name(kBuildingPrefix);
  for (size_t index = 0; index < kBuildingDigits; ++index) name += kDigits[random() % 16];
  return name;
}

bool passesThroughBuilding(const std::string& path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (isBuildingName(std::string_view(path).substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

std::expected<HeldFolder, int> HeldFolder::open(const std::string& canonicalPath) {
  auto handle = FolderHandle::open(canonicalPath);
  if (!handle) return std::unexpected(handle.error());
  auto identity = identityOf(handle->fd());
  if (!identity) return std::unexpected(errno);
  return HeldFolder(std::move(*handle), canonicalPath, identity->device, identity->inode);
}

std::expected<HeldFolder, int> HeldFolder::openCreating(const std::string& canonicalPath, mode_t mode) {
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    auto held = open(canonicalPath);
    if (held || held.error() != ENOENT) return held;
    // The nearest existing folder, and the names missing below it.
    std::vector<std::string> missing;
    std::string existing = canonicalPath;
    std::expected<HeldFolder, int> base = std::unexpected(ENOENT);
    while (!base) {
      size_t slash = existing.rfind('/');
      if (slash == std::string::npos || existing == "/") return std::unexpected(ENOENT);
      missing.insert(missing.begin(), existing.substr(slash + 1));
      existing = slash == 0 ? "/" : existing.substr(0, slash);
      base = open(existing);
      if (!base && base.error() != ENOENT) return std::unexpected(base.error());
    }
    std::string building = buildingName();
    if (int error = buildChain(base->fd(), building, {missing.begin() + 1, missing.end()}, mode)) {
      FileTree::remove(base->fd(), building);
      return std::unexpected(error);
    }
    auto mine = identityAt(base->fd(), building);
    int error = mine ? renamed(base->fd(), building, base->fd(), missing.front()) : errno;
    if (error != 0) FileTree::remove(base->fd(), building);
    if (error == EEXIST) continue;
    if (error != 0) return std::unexpected(error);
    if (!base->inPlace()) {
      takeApart(*base, missing.front(), *mine);
      return std::unexpected(kMovedAway);
    }
  }
  return std::unexpected(kMovedAway);
}

std::string HeldFolder::pathOf(const std::string& name) const { return joined(path_, name); }

bool HeldFolder::inPlace() const {
  auto now = FolderHandle::open(path_);
  return now && identityOf(now->fd()) == Identity{device_, inode_};
}

bool carries(int folder, const std::string& name, const std::string& relative) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (relative.empty() || S_ISLNK(info.st_mode)) return true;
  if (!S_ISDIR(info.st_mode)) return false;
  OwnedFd current(::openat(folder, name.c_str(), kFolderFlags));
  size_t start = 0;
  while (current.ok()) {
    size_t slash = relative.find('/', start);
    std::string step = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (::fstatat(current.get(), step.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (slash == std::string::npos || S_ISLNK(info.st_mode)) return true;
    if (!S_ISDIR(info.st_mode)) return false;
    current.reset(::openat(current.get(), step.c_str(), kFolderFlags));
    start = slash + 1;
  }
  return false;
}

Placement copy(int fromFolder, const std::string& fromName, const HeldFolder& to, const std::string& toName,
               const FileTree::CopyCheck& check) {
  if (identityAt(to.fd(), toName)) return {EEXIST, std::nullopt, {}};
  std::string building = buildingName();
  if (int error = FileTree::copy(fromFolder, fromName, to.fd(), building, check)) return {error, std::nullopt, {}};
  return putBuilt(to, building, toName);
}

Placement move(const HeldFolder& from, const std::string& fromName, const HeldFolder& to, const std::string& toName,
               const FileTree::CopyCheck& check, const ItemCheck& judge) {
  if (!identityAt(from.fd(), fromName)) return {errno, std::nullopt, {}};
  if (judge) {
    if (auto refusal = judge(from.fd(), fromName)) return {0, std::move(refusal), {}};
  }
  if (auto refused = objectionBefore(to, toName, from.fd(), fromName)) return *refused;
  int error = renamed(from.fd(), fromName, to.fd(), toName);
  if (error == EXDEV) {
    Placement copied = copy(from.fd(), fromName, to, toName, check);
    if (!copied.placed()) return copied;
    // The copy is in place; if the original cannot be removed it stays too,
    // so nothing is lost.
    return {FileTree::remove(from.fd(), fromName), std::nullopt, {}};
  }
  if (error != 0) return {error, std::nullopt, {}};
  // Whatever the rename brought is judged, even an item swapped in at the
  // old name just before it.
  auto moved = identityAt(to.fd(), toName);
  if (!moved) return {kMovedAway, std::nullopt, {}};
  std::optional<Placement> refused = objectionAfter(to, toName);
  if (!refused && judge) {
    if (auto refusal = judge(to.fd(), toName)) refused = Placement{0, std::move(refusal), {}};
  }
  if (refused) {
    refused->note = putBack(from, fromName, to, toName, *moved);
    return *refused;
  }
  return {};
}

Placement putFile(const HeldFolder& folder, int file, const std::string& temporary, const std::string& name,
                  bool replacing) {
  auto mine = identityOf(file);
  if (!mine || identityAt(folder.fd(), temporary) != mine) {
    int error = mine ? kMovedAway : errno;
    return {error, std::nullopt, {}};
  }
  auto refused = objectionBefore(folder, name, folder.fd(), temporary);
  if (!refused) {
    int error = replacing ? (::renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) == 0 ? 0 : errno)
                          : renamed(folder.fd(), temporary, folder.fd(), name);
    if (error != 0) {
      refused = Placement{error, std::nullopt, {}};
    } else if ((refused = objectionToPlaced(folder, name, *mine))) {
      returnForeign(folder, name, temporary, *mine);
      takeApart(folder, name, *mine);
    }
  }
  if (refused && identityAt(folder.fd(), temporary) == mine) ::unlinkat(folder.fd(), temporary.c_str(), 0);
  return refused.value_or(Placement{});
}

}  // namespace nurlo::FilePlacement
