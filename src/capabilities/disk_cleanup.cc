/*
 * Finds clearable cache folders, the Trash and unused container data, measures them, and clears
 * the rows of a plan it is given. The catalogue is the single source of rows: parsing takes its
 * valid ids from there, and a scan walks it in order, filling in sizes and dropping what is empty
 * or fails the safety rule. Rendering turns a plan into text for preview and question. Applying
 * checks each path again before deleting, because time passes between scan and approval. It asks
 * for no consent itself, so the caller must have it first.
 */
#include "capabilities/disk_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "capabilities/docker_engine.h"
#include "platform/clock.h"
#include "security/path_canonicalization.h"
#include "security/path_policy.h"
#include "support/byte_count_text.h"
#include "support/file_tree.h"
#include "support/folder_handle.h"
#include "support/unicode_text.h"
#include "support/user_paths.h"

namespace nurlo::DiskCleanup {

namespace {

using Kind = CleanupCategory::Kind;

constexpr const char* kDockerSocket = "/var/run/docker.sock";
constexpr const char* kPipFirst = "Library/Caches/pip";
constexpr const char* kPipSecond = ".cache/pip";

// The home-relative places the safety rule accepts, the Trash last.
constexpr const char* kKnownRoots[] = {
    "Library/Caches/Homebrew", "Library/Developer/Xcode/DerivedData", "Library/Developer/CoreSimulator/Caches",
    ".npm/_cacache",           "Library/Caches/pip",                  ".cache/pip",
    "Library/Caches/Yarn",     "Library/Caches/org.swift.swiftpm",    ".Trash",
};

// Without the trailing slash, joined paths get no double slash and comparisons with resolved paths
// match: "/Users/sam/" becomes "/Users/sam". A lone "/" is kept, as it would otherwise become
// empty.
std::string home() {
  std::string path = UserPaths::home();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string underHome(const std::string& relative) { return home() + "/" + relative; }

// The home folder as written and as its links resolve: a candidate is
// resolved, so it is compared with both.
std::vector<std::string> homeForms() {
  std::vector<std::string> forms{home()};
  std::string resolved = PathCanonicalization::canonicalPath(forms.front());
  if (resolved != forms.front()) forms.push_back(resolved);
  return forms;
}

// Follows links, so a link whose target is gone counts as absent.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The name must be longer than the suffix: "Tool.app" is a package, a folder called just ".app" is
// not.
bool isPackage(const std::string& name) {
  for (const char* suffix : {".app", ".bundle", ".framework", ".plugin"}) {
    if (name.ends_with(suffix) && name.size() > std::string_view(suffix).size()) return true;
  }
  return false;
}

// Counts disk blocks, not file length, since blocks are what deletion gives back. st_blocks is in
// units of 512 bytes: 8 blocks are 4096 bytes, even for a file of 10 bytes.
int64_t allocated(const struct stat& info) { return static_cast<int64_t>(info.st_blocks) * 512; }

// Adds the allocated bytes below the folder; false once the deadline passed.
// A tree deeper than the walk goes is counted as far as it goes.
bool addSizes(int folder, Clock::TimePoint deadline, Clock& clock, int64_t& total) {
  // The clock is read at every entry, so a huge tree cannot overrun the deadline by much. What was
  // added before the stop stays in the total, which makes it a lower bound.
  bool inTime = true;
  FileTree::walk(folder, "", [&](int, const std::string& name, const std::string&, const struct stat& info) {
    if (clock.now() > deadline) {
      inTime = false;
      return FileTree::Visit::stop;
    }
    // Only regular files add to the sum. Folders are entered but their own blocks are left out,
    // and packages are not entered at all.
    if (S_ISREG(info.st_mode)) total += allocated(info);
    return S_ISDIR(info.st_mode) && !isPackage(name) ? FileTree::Visit::descend : FileTree::Visit::skip;
  });
  return inTime;
}

std::string errorText(int error) { return FileTree::errorText(error); }

// Removes the item at the root's own place (a link as the link), through its
// folder; nothing there counts as done.
int deleteDirectory(const std::string& root) {
  // Splits the place into parent and name: "/Users/sam/.npm/_cacache" gives "/Users/sam/.npm" and
  // "_cacache". Returns 0 when done, otherwise an errno value.
  std::string place = PathCanonicalization::canonicalItemPath(root);
  size_t slash = place.rfind('/');
  // Without a parent there is no entry to remove, and the root of the disk must never get past
  // this point.
  if (slash == std::string::npos || place == "/") return EINVAL;
  // For an item directly below "/", the part before the slash is empty, so the parent is spelled
  // out.
  std::string folderPath = slash == 0 ? "/" : place.substr(0, slash);
  std::string name = place.substr(slash + 1);
  auto folder = FolderHandle::open(folderPath);
  // A missing parent means the item is gone too, which is the wanted result.
  if (!folder) return folder.error() == ENOENT ? 0 : folder.error();
  struct stat info {};
  // The check and the removal both name the item relative to the same open folder, so renaming a
  // parent in between cannot lead them to another place.
  if (::fstatat(folder->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  return FileTree::remove(folder->fd(), name);
}

struct Emptied {
  int64_t bytes = 0;
  std::vector<std::string> errors;
};

// The Trash's own items, each removed as it is (a link as the link); the
// Trash stays. A Trash that is itself a link is not listed.
Emptied emptyTrash(const std::string& trash) {
  Emptied result;
  auto folder = FolderHandle::open(PathCanonicalization::canonicalItemPath(trash));
  // The 0 is only a filler to give both branches one type. It is never reported, since a failed
  // open and a failed listing get the same message.
  auto names = folder ? folder->names() : std::expected<std::vector<std::string>, int>(std::unexpected(0));
  if (!names) {
    result.errors.push_back("Could not list Trash.");
    return result;
  }
  for (const std::string& name : *names) {
    struct stat info {};
    // The size has to be read before the removal, as there is nothing left to measure afterwards.
    // An item that cannot be read counts as 0 but is still tried.
    int64_t size = ::fstatat(folder->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? allocated(info) : 0;
    // One stubborn item does not end the loop. Its error is kept under its name and the next item
    // follows.
    if (int error = FileTree::remove(folder->fd(), name)) {
      result.errors.push_back(name + ": " + errorText(error));
    } else {
      result.bytes += size;
    }
  }
  return result;
}

std::string label(const CleanupCategory& row) {
  // Tested first, so the Trash reads as final whatever its flag says.
  if (row.kind == Kind::emptyTrash) return "cannot undo";
  return row.regenerable ? "rebuilds itself" : "not easily reversible";
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t index = 0; index < lines.size(); ++index) {
    if (index) text += "\n";
    text += lines[index];
  }
  return text;
}

}  // namespace

std::vector<CleanupCategory> catalogue() {
  // Builds the plain cache rows, which share three things: a place below the home folder, contents
  // that can be fetched or built again, and removal of the whole folder. Sizes start at 0 and are
  // filled in by the scan.
  auto folder = [](const char* id, const char* title, const std::string& relative, const char* detail) {
    return CleanupCategory{id, title, underHome(relative), 0, detail, true, Kind::deleteDirectory};
  };
  return {
      folder("homebrew", "Homebrew cache", "Library/Caches/Homebrew",
             "Downloaded bottles. Homebrew will fetch them again if needed."),
      folder("xcode", "Xcode DerivedData", "Library/Developer/Xcode/DerivedData",
             "Build products. The next build recreates them."),
      folder("simulator", "Simulator caches", "Library/Developer/CoreSimulator/Caches",
             "Simulator runtime caches. Recreated when you boot a simulator."),
      folder("npm", "npm cache", ".npm/_cacache", "Package tarballs. npm will re-download on the next install."),
      folder("pip", "pip cache", kPipFirst, "Python wheels. pip will re-download on the next install."),
      folder("yarn", "Yarn cache", "Library/Caches/Yarn", "Package cache. Yarn will re-download on the next install."),
      folder("swiftpm", "Swift package cache", "Library/Caches/org.swift.swiftpm",
             "SwiftPM checkouts and build artifacts. Recreated on the next resolve."),
      {"trash", "Empty Trash", UserPaths::trashDirectory(), 0, "Permanent. Items in Trash cannot be restored after this.",
       false, Kind::emptyTrash},
      {"docker", "Docker unused data", kDockerSocket, 0,
       "docker system prune -f. Unused images, containers and networks. Volumes are kept.", true, Kind::dockerPrune},
  };
}

// Picks catalogue ids from a comma-separated list, ignoring case and surrounding space: " NPM,
// yarn,foo" gives npm and yarn. Absent or blank text means all. A text with only unknown names
// gives an empty set, not all, so a misspelt id never widens the cleanup.
std::set<std::string> parseCategories(const std::optional<std::string>& text) {
  std::set<std::string> all;
  for (const auto& row : catalogue()) all.insert(row.id);
  if (!text || UnicodeText::trimmed(*text).empty()) return all;
  std::set<std::string> chosen;
  size_t start = 0;
  // The loop also runs with start equal to the size, which handles the piece after a trailing
  // comma. For "npm," that piece is empty and matches nothing, then start becomes 5 and the loop
  // ends.
  while (start <= text->size()) {
    size_t comma = text->find(',', start);
    if (comma == std::string::npos) comma = text->size();
    std::string piece = UnicodeText::lowercased(UnicodeText::trimmed(text->substr(start, comma - start)));
    if (all.contains(piece)) chosen.insert(piece);
    start = comma + 1;
  }
  return chosen;
}

// Measures the place the root resolves to. One that cannot be opened as a folder counts its own
// blocks if it is a regular file, and 0 otherwise.
int64_t allocatedBytes(const std::string& root, Clock::TimePoint deadline, Clock& clock) {
  std::string canonical = PathCanonicalization::canonicalPath(root);
  auto folder = FolderHandle::open(canonical);
  if (!folder) {
    struct stat info {};
    return ::lstat(canonical.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? allocated(info) : 0;
  }
  int64_t total = 0;
  addSizes(folder->fd(), deadline, clock, total);
  return total;
}

// Decides whether a path may be cleared, by its resolved form. It must not be a system folder or
// the home folder itself, must lie inside the home folder, must pass the path policy, and must
// match a known root. A cache path that is a link to ~/Documents resolves to ~/Documents, matches
// no known root and is refused.
bool isSafeCleanupRoot(const std::string& path) {
  std::string candidate = PathCanonicalization::canonicalPath(path);
  std::vector<std::string> homes = homeForms();
  for (const char* forbidden : {"/", "/Users", "/System", "/Library", "/Applications"}) {
    if (candidate == forbidden) return false;
  }
  // Kept apart from the test below: a home folder that is itself the candidate must fail whatever
  // the later rules say.
  if (std::ranges::find(homes, candidate) != homes.end()) return false;
  bool insideHome = std::ranges::any_of(
      homes, [&](const std::string& base) { return PathCanonicalization::isWithin(candidate, base, false); });
  if (!insideHome) return false;
  // The policy returns a refusal or nothing, so a value here means no.
  if (PathPolicy::check(candidate)) return false;
  // The known roots are compared as written below the home folder, never as
  // their links resolve: a cache root that leads elsewhere is not a cache.
  for (const std::string& base : homes) {
    for (const char* relative : kKnownRoots) {
      if (PathCanonicalization::isWithin(candidate, base + "/" + relative, false)) return true;
    }
  }
  return false;
}

// The order of the list is the preference, and an existing first path wins even if it is empty.
std::optional<std::string> firstExisting(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (exists(path)) return path;
  }
  return std::nullopt;
}

int64_t volumeFreeBytes() {
  struct statvfs info {};
  if (::statvfs(home().c_str(), &info) != 0) return 0;
  // f_bavail counts the blocks an ordinary user may still take, in units of f_frsize: 1000000
  // blocks of 4096 bytes are 4096000000 bytes. Widening both factors first keeps the product from
  // overflowing in a smaller type. A failed query gives 0.
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

// Gives the catalogue's container row with its size filled in, or nothing when there is no engine,
// no usable listing or nothing to reclaim. The scan then simply leaves the row out.
std::optional<CleanupCategory> dockerReclaimable(Clock& clock) {
  if (!DockerEngine::binary()) return std::nullopt;
  // Asks for one line per data type, with a tab before the reclaimable amount, and leaves the
  // adding up to the engine's own parser.
  auto run = DockerEngine::run({"system", "df", "--format", "{{.Type}}\t{{.Reclaimable}}"}, clock);
  // A listing that failed says nothing about what could be reclaimed.
  if (!run || run->status != 0) return std::nullopt;
  const int64_t sum = DockerEngine::reclaimableBytes(run->output);
  if (sum <= 0) return std::nullopt;
  for (CleanupCategory row : catalogue()) {
    if (row.kind != Kind::dockerPrune) continue;
    row.bytes = sum;
    return row;
  }
  return std::nullopt;
}

CleanupPlan scan(const std::set<std::string>& requested, Clock& clock) {
  CleanupPlan plan;
  plan.scannedAt = clock.now();
  // One deadline is shared by all the rows, not one for each. A folder reached after it has passed
  // measures 0 and drops out of the plan, so a slow early cache can hide later ones. The budget is
  // converted from a floating-point number of seconds to the clock's own unit.
  auto deadline = plan.scannedAt +
                  std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(kSizingBudgetSeconds));
  // Walks the catalogue and not the request, so the order is fixed: asking for yarn and homebrew
  // still lists homebrew first. Each row is a copy, free to change.
  for (CleanupCategory row : catalogue()) {
    if (!requested.contains(row.id)) continue;
    if (row.kind == Kind::dockerPrune) {
      if (auto docker = dockerReclaimable(clock)) plan.categories.push_back(*docker);
      continue;
    }
    if (row.kind == Kind::emptyTrash) {
      // Needs no test for existence, because a missing Trash measures 0 and fails the next
      // condition.
      row.bytes = allocatedBytes(row.path, deadline, clock);
      if (row.bytes > 0 && isSafeCleanupRoot(row.path)) plan.categories.push_back(row);
      continue;
    }
    // pip has two possible cache places, and the row must carry the one that exists, since the
    // path shown is also the path deleted.
    if (row.id == "pip") {
      auto root = firstExisting({underHome(kPipFirst), underHome(kPipSecond)});
      if (!root) continue;
      row.path = *root;
    }
    // Safety comes before sizing, so no time from the shared budget goes to a folder that would be
    // refused anyway.
    if (!exists(row.path) || !isSafeCleanupRoot(row.path)) continue;
    row.bytes = allocatedBytes(row.path, deadline, clock);
    if (row.bytes > 0) plan.categories.push_back(row);
  }
  plan.freeBytes = volumeFreeBytes();
  return plan;
}

// The text depends only on the plan and the heading, with nothing measured here, so the free space
// shown is that of the scan.
std::string render(const CleanupPlan& plan, const std::string& heading) {
  std::vector<std::string> lines{heading, "", "Disk free now: " + ByteCountText::file(plan.freeBytes)};
  if (plan.categories.empty()) {
    lines.push_back("Nothing obvious to reclaim in the safe cache locations.");
    return joinedLines(lines);
  }
  int64_t total = 0;
  for (const auto& row : plan.categories) total += row.bytes;
  lines.push_back("Would reclaim about " + ByteCountText::file(total) + ":");
  lines.push_back("");
  for (const auto& row : plan.categories) {
    lines.push_back("• " + row.title + "  " + ByteCountText::file(row.bytes) + "  (" + label(row) + ")");
    lines.push_back("  " + row.path);
    lines.push_back("  " + row.detail);
  }
  lines.push_back("");
  lines.push_back("Not touched: Documents, Desktop, photos, Mail, messages, passwords, ~/.nurlo, Docker volumes.");
  return joinedLines(lines);
}

// Works through the approved rows in order and collects failures instead of stopping, so one
// locked folder does not keep the others from being cleared. The reply reports both what was
// cleared and what was not.
std::string apply(const CleanupPlan& plan, Clock& clock) {
  std::vector<std::string> lines{"Applying the confirmed plan.", ""};
  std::vector<std::string> failures;
  int64_t cleared = 0;
  for (const CleanupCategory& row : plan.categories) {
    // The container row skips the path checks. Its path is a socket outside the home folder, which
    // the safety rule would refuse, and nothing is deleted through it.
    if (row.kind != Kind::dockerPrune) {
      // The scan's answer may be stale by now: a folder can have been replaced by a link while the
      // question waited.
      if (!isSafeCleanupRoot(row.path)) {
        failures.push_back(row.title + ": refused, path is not a known cache root.");
        continue;
      }
      // The rule above judged the resolved target. Deletion acts on the item's own place, so the
      // policy has to accept that as well.
      if (auto refusal = PathPolicy::check(PathCanonicalization::canonicalItemPath(row.path))) {
        failures.push_back(row.title + ": " + refusal->humanMessage());
        continue;
      }
    }
    switch (row.kind) {
      case Kind::deleteDirectory:
        // 0 also covers a folder that vanished since the scan.
        if (int error = deleteDirectory(row.path)) {
          failures.push_back(row.title + ": " + errorText(error));
        } else {
          // Adds the size from the plan, as the folder is not measured again.
          cleared += row.bytes;
          lines.push_back("Cleared " + row.title + " (" + ByteCountText::file(row.bytes) + ").");
        }
        break;
      case Kind::emptyTrash: {
        Emptied emptied = emptyTrash(row.path);
        // Counts what the removal itself reported, so items that stayed are left out, unlike the
        // planned sizes of the other rows.
        cleared += emptied.bytes;
        lines.push_back("Emptied Trash (" + ByteCountText::file(emptied.bytes) + ").");
        failures.insert(failures.end(), emptied.errors.begin(), emptied.errors.end());
        break;
      }
      case Kind::dockerPrune: {
        auto run = DockerEngine::run({"system", "prune", "-f"}, clock);
        // No result means the command could not be run at all. A nonzero status means it ran and
        // failed, and then its first error line is the useful part.
        if (!run) {
          failures.push_back("Docker prune did not run. Is Docker Desktop running?");
        } else if (run->status != 0) {
          failures.push_back("Docker prune failed (status " + std::to_string(run->status) + "): " + run->firstErrorLine);
        } else {
          cleared += row.bytes;
          lines.push_back("Docker unused data: " + run->output);
        }
        break;
      }
    }
  }
  lines.push_back("");
  lines.push_back("Estimated from the plan: " + ByteCountText::file(cleared) + ".");
  // Measured afresh after the deletions, next to the planned figure. The two need not match, since
  // other programs also use the volume and the sizing may have stopped early.
  lines.push_back("Disk free now: " + ByteCountText::file(volumeFreeBytes()) + ".");
  if (!failures.empty()) {
    lines.push_back("");
    lines.push_back("Some items could not be cleared:");
    for (const auto& failure : failures) lines.push_back("• " + failure);
  }
  return joinedLines(lines);
}

}  // namespace nurlo::DiskCleanup
