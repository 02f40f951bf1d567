#include "capabilities/protected_links.h"

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <compare>
#include <map>
#include <vector>

#include "config/server_config.h"
#include "security/mcp_tool_error.h"
#include "security/path_canonicalization.h"
#include "security/path_policy.h"
#include "support/file_tree.h"
#include "support/folder_handle.h"

namespace nurlo {

namespace {

// Entries walked before the protected folders count as too many to look
// through; files with several names are then refused.
constexpr size_t kMostEntries = 200'000;
// A change time this close to when it was read may hide a change made just
// after, on a volume that keeps times in whole seconds.
constexpr time_t kUnsettledSeconds = 2;

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// A place whose change shows that the walk is out of date: a protected path
// as written (there or not) and every folder walked.
struct Watched {
  std::string path;
  bool exists = false;
  FileId id;
  timespec changed{};
};

FileId idOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::optional<struct stat> itemAt(const std::string& path) {
  struct stat info {};
  if (::fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

// The protected paths in all their forms, each once, leaving out a form
// inside another (a link such as /bin resolving to /usr/bin, or the
// configured list repeating the built-in one): walked once, counted once.
std::vector<std::string> distinctForms() {
  std::vector<std::string> forms;
  for (const std::string& rule : PathPolicy::protectedPaths(activeConfig().policy)) {
    for (std::string& form : PathPolicy::ruleForms(rule)) {
      if (std::ranges::find(forms, form) == forms.end()) forms.push_back(std::move(form));
    }
  }
  std::vector<std::string> distinct;
  for (const std::string& form : forms) {
    const bool inside = std::ranges::any_of(forms, [&](const std::string& other) {
      return other != form && PathCanonicalization::isWithin(form, other, false);
    });
    if (!inside) distinct.push_back(form);
  }
  return distinct;
}

// One protected path's walk: kept while none of its folders changes, so a
// folder that changes all the time (this server's own state) is walked
// again alone.
struct Walk {
  std::string form;
  // Every regular file at or below it, sorted.
  std::vector<FileId> files;
  // Those that had other names when walked, with their paths.
  std::map<FileId, std::string> linked;
  std::vector<Watched> watched;
  size_t entries = 0;
  bool complete = true;
  // No change time read was too recent to trust: the walk may serve later calls.
  bool settled = true;

  static std::shared_ptr<const Walk> of(const std::string& form);
  bool stillCurrent() const;
};

std::shared_ptr<const Walk> Walk::of(const std::string& form) {
  auto walk = std::make_shared<Walk>();
  walk->form = form;
  const auto note = [&](const struct stat& info, const std::string& path) {
    if (!S_ISREG(info.st_mode)) return;
    walk->files.push_back(idOf(info));
    if (info.st_nlink > 1) walk->linked.emplace(idOf(info), path);
  };
  const auto watch = [&](const std::string& path, const struct stat* info) {
    if (!info) {
      walk->watched.push_back({path, false, {}, {}});
      return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    walk->watched.push_back({path, true, idOf(*info), info->st_ctim});
    if (info->st_ctim.tv_sec >= now.tv_sec - kUnsettledSeconds) walk->settled = false;
  };
  const size_t slash = form.rfind('/');
  const std::string name = slash == std::string::npos ? "" : form.substr(slash + 1);
  auto folder = FolderHandle::open(slash == 0 ? "/" : form.substr(0, slash));
  struct stat info {};
  if (!folder || name.empty() || ::fstatat(folder->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    watch(form, nullptr);
    return walk;
  }
  watch(form, &info);
  note(info, form);
  if (!S_ISDIR(info.st_mode)) return walk;
  auto inside = folder->child(name);
  if (!inside) return walk;
  int error = FileTree::walk(inside->fd(), form,
                             [&](int, const std::string&, const std::string& path, const struct stat& entry) {
                               note(entry, path);
                               if (S_ISDIR(entry.st_mode)) watch(path, &entry);
                               if (++walk->entries > kMostEntries) return FileTree::Visit::stop;
                               return FileTree::Visit::descend;
                             });
  if (error != 0 || walk->entries > kMostEntries) walk->complete = false;
  std::ranges::sort(walk->files);
  return walk;
}

bool Walk::stillCurrent() const {
  if (!settled) return false;
  return std::ranges::all_of(watched, [](const Watched& place) {
    auto info = itemAt(place.path);
    if (!info) return !place.exists;
    return place.exists && idOf(*info) == place.id && sameTime(info->st_ctim, place.changed);
  });
}

}  // namespace

struct ProtectedLinks::Index {
  std::vector<std::shared_ptr<const Walk>> walks;
  // Every walk whole, and all of them within the bound.
  bool complete = true;

  // What the protected path the file also is; "" when none; none when the
  // file was there with one name when walked and must be looked for anew.
  std::optional<std::string> protectedName(const FileId& id) const {
    for (const auto& walk : walks) {
      if (auto found = walk->linked.find(id); found != walk->linked.end()) return found->second;
      if (std::ranges::binary_search(walk->files, id)) return std::nullopt;
    }
    return std::string();
  }
};

ProtectedLinks& ProtectedLinks::shared() {
  static ProtectedLinks links;
  return links;
}

std::shared_ptr<const ProtectedLinks::Index> ProtectedLinks::current(const struct stat* relinked) {
  const std::vector<std::string> forms = distinctForms();
  std::lock_guard lock(mutex_);
  auto index = std::make_shared<Index>();
  size_t entries = 0;
  for (const std::string& form : forms) {
    std::shared_ptr<const Walk> kept;
    if (index_) {
      for (const auto& walk : index_->walks) {
        const bool holdsRelinked = relinked && std::ranges::binary_search(walk->files, idOf(*relinked));
        if (walk->form == form && !holdsRelinked && walk->stillCurrent()) kept = walk;
      }
    }
    index->walks.push_back(kept ? kept : Walk::of(form));
    entries += index->walks.back()->entries;
    if (!index->walks.back()->complete || entries > kMostEntries) index->complete = false;
  }
  index_ = index;
  return index_;
}

std::optional<std::string> ProtectedLinks::Call::refusal(const std::string& shown, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_nlink <= 1) return std::nullopt;
  if (!index_) index_ = shared().current(nullptr);
  const FileId id = idOf(info);
  auto name = index_->protectedName(id);
  // A protected file that had one name when walked is linked since: walked
  // anew, it shows where it is.
  if (!name) {
    index_ = shared().current(&info);
    name = index_->protectedName(id);
  }
  std::string message;
  if (name && !name->empty()) {
    message = shown + " is the same file as the protected path " + *name + ".";
  } else if (!name || !index_->complete) {
    message = shown + " has other names, and the protected folders could not all be checked for one of them.";
  } else {
    return std::nullopt;
  }
  return MCPToolError{MCPToolError::Code::policyDenied, message, {{"path", shown}}}.humanMessage();
}

}  // namespace nurlo
