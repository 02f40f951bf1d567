#include "capabilities/file_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <expected>
#include <initializer_list>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <vector>

#include "capabilities/file_placement.h"
#include "capabilities/place_claim.h"
#include "capabilities/protected_links.h"
#include "config/server_config.h"
#include "security/mcp_tool_error.h"
#include "security/hidden_home_place.h"
#include "security/hidden_place_crossing.h"
#include "security/path_canonicalization.h"
#include "security/path_policy.h"
#include "security/target_resolver.h"
#include "support/file_tree.h"
#include "support/folder_handle.h"
#include "support/iso8601.h"
#include "support/owned_fd.h"
#include "support/unicode_text.h"
#include "support/user_paths.h"
#include "support/utf8_text.h"

namespace nurlo::FileTools {

namespace {

using Code = MCPToolError::Code;

constexpr size_t kBinarySample = 800;
// Numbered names tried in the Trash before a random one.
constexpr int kNumberedTrashNames = 1'000;
// Random names tried after those; each is taken only by an unlikely chance.
constexpr int kRandomTrashNames = 8;

ToolText failed(const std::string& message) {
  return ToolText::failed(MCPToolError{Code::executionFailure, message, {}}.humanMessage());
}

std::string errorText(int error) { return FilePlacement::errorText(error); }

// "Could not list /a: No such file or directory."
ToolText failed(const std::string& what, int error) { return failed("Could not " + what + ": " + errorText(error) + "."); }

struct Place {
  std::string folder;
  std::string name;  // empty for "/"
};

Place split(const std::string& canonical) {
  size_t slash = canonical.rfind('/');
  if (slash == std::string::npos || canonical == "/") return {"/", ""};
  return {slash == 0 ? "/" : canonical.substr(0, slash), canonical.substr(slash + 1)};
}

// The policy's refusal of a canonical path; what another call is still
// building is off limits too, so nothing can carry a piece of it elsewhere
// and have it filled there.
std::optional<MCPToolError> refusalOf(const std::string& canonical) {
  if (auto refusal = PathPolicy::check(canonical)) return refusal;
  if (FilePlacement::passesThroughBuilding(canonical)) {
    return MCPToolError{Code::policyDenied, canonical + " is unfinished work of another file call.",
                        {{"path", canonical}}};
  }
  return std::nullopt;
}

// A call that finds it would change nothing (the folder it would create is
// there, the name it would fill is taken) answers without taking a turn: a
// turn would hold up every call below its place behind whatever long call
// holds a place there. It looks only when no call that came earlier holds or
// waits for a place at or above its paths, so it sees what every earlier
// call that could change its answer has done.
bool unclaimedAbove(const std::vector<std::string>& canonicalPaths) {
  return std::ranges::none_of(canonicalPaths, [](const std::string& path) { return PlaceClaim::claimedAtOrAbove(path); });
}

// The reply when what a call made or moved could not be put in place.
ToolText notPlaced(const FilePlacement::Placement& outcome, const std::string& what) {
  std::string note = outcome.note.empty() ? "" : " " + outcome.note;
  if (outcome.refusal) return ToolText::refused(outcome.refusal->humanMessage() + note);
  return ToolText::failed(failed(what, outcome.error).text + note);
}

// A hidden place of the home folder the call reached though policy judged
// it by other places: a link on the way changed after the user was asked, or
// nobody was asked at all.
std::optional<MCPToolError> unjudgedHiddenPlace(const std::string& canonical, const JudgedPlaces& judged) {
  if (std::ranges::find(judged.places, canonical) != judged.places.end()) return std::nullopt;
  const bool ignoringCase = targetResolver()->isOnCaseInsensitiveVolume(canonical);
  if (!HiddenHomePlace::closedPlaceOf(canonical, PathPolicy::allowedRoots(activeConfig().policy), ignoringCase)) {
    return std::nullopt;
  }
  return MCPToolError{Code::policyDenied,
                      canonical + " is in a hidden place of your home folder that this call was not allowed to reach.",
                      {{"path", canonical}}};
}

// The first of the places the call reaches that is a hidden place it was
// not judged by. Asked after the policy's own refusals, which keep their
// words.
std::optional<ToolText> unjudgedHiddenPlace(std::initializer_list<std::string> places, const JudgedPlaces& judged) {
  for (const std::string& place : places) {
    if (auto refusal = unjudgedHiddenPlace(place, judged)) return ToolText::refused(refusal->humanMessage());
  }
  return std::nullopt;
}

// The canonical path the policy allows, or the refusal's sentence.
std::expected<std::string, ToolText> allowedPath(const std::string& text) {
  std::string canonical = PathCanonicalization::canonicalPath(text);
  if (auto refusal = refusalOf(canonical)) return std::unexpected(ToolText::refused(refusal->humanMessage()));
  return canonical;
}

// The same for a call that reads a file's content or changes anything: a
// hidden place only where the call was judged.
std::expected<std::string, ToolText> allowedPath(const std::string& text, const JudgedPlaces& judged) {
  auto canonical = allowedPath(text);
  if (!canonical) return canonical;
  if (auto refused = unjudgedHiddenPlace({*canonical}, judged)) return std::unexpected(std::move(*refused));
  return canonical;
}

// The item itself at its canonical place, for the operations that carry it
// away. The place, what a link there leads to and everything a folder holds
// must all be allowed: a link into a protected folder stays refused, and a
// folder cannot carry a protected path along. Where the item or what it
// leads to is a hidden place, the call must have been judged there.
std::expected<std::string, ToolText> allowedItem(const std::string& text, const JudgedPlaces& judged) {
  std::string place = PathCanonicalization::canonicalItemPath(text);
  if (auto refusal = refusalOf(place)) return std::unexpected(ToolText::refused(refusal->humanMessage()));
  std::string target = PathCanonicalization::canonicalPath(text);
  if (target != place) {
    if (auto refusal = refusalOf(target)) return std::unexpected(ToolText::refused(refusal->humanMessage()));
  }
  if (auto refusal = PathPolicy::checkHoldsNothingProtected(place)) return std::unexpected(ToolText::refused(refusal->humanMessage()));
  if (auto refused = unjudgedHiddenPlace({place, target}, judged)) return std::unexpected(std::move(*refused));
  return place;
}

bool isHidden(const std::string& name) { return name.starts_with("."); }

// Eight hexadecimal digits at random.
std::string randomMark() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device random;
  std::string mark;
  for (int digit = 0; digit < 8; ++digit) mark += kDigits[random() % 16];
  return mark;
}

// Reads up to `limit` bytes; a read error ends the reading with what came.
std::string readUpTo(int fd, size_t limit) {
  std::string data(limit, '\0');
  size_t filled = 0;
  while (filled < limit) {
    ssize_t count = ::read(fd, data.data() + filled, limit - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    filled += static_cast<size_t>(count);
  }
  data.resize(filled);
  return data;
}

bool writeAll(int fd, const std::string& bytes) {
  for (size_t written = 0; written < bytes.size();) {
    ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) return false;
    written += static_cast<size_t>(step);
  }
  return true;
}

// A name shown on one line of a reply: a line break in it is written as
// "\n" or "\r", so one entry can't pose as two.
std::string shownName(const std::string& name) {
  if (name.find_first_of("\n\r") == std::string::npos) return name;
  std::string shown;
  for (char c : name) {
    if (c == '\n') shown += "\\n";
    else if (c == '\r') shown += "\\r";
    else shown += c;
  }
  return shown;
}

}  // namespace

bool isProbablyBinary(std::string_view bytes) {
  std::string_view sample = bytes.substr(0, std::min(bytes.size(), kBinarySample));
  size_t controls = 0;
  for (unsigned char byte : sample) {
    if (byte == 0) return true;
    if ((byte >= 1 && byte <= 8) || (byte >= 14 && byte <= 31)) ++controls;
  }
  return controls > sample.size() / 8;
}

std::string fileTypeName(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return "NSFileTypeRegular";
    case S_IFDIR: return "NSFileTypeDirectory";
    case S_IFLNK: return "NSFileTypeSymbolicLink";
    case S_IFCHR: return "NSFileTypeCharacterSpecial";
    case S_IFBLK: return "NSFileTypeBlockSpecial";
    case S_IFSOCK: return "NSFileTypeSocket";
    default: return "NSFileTypeUnknown";
  }
}

ToolText filesList(const std::string& path) {
  auto canonical = allowedPath(path);
  if (!canonical) return canonical.error();
  auto folder = FolderHandle::open(*canonical);
  if (!folder) return failed("list " + *canonical, folder.error());
  auto names = folder->names();
  if (!names) return failed("list " + *canonical, names.error());

  std::string lines;
  size_t visible = 0;
  for (const std::string& name : *names) {
    if (isHidden(name)) continue;
    if (++visible > kListedEntries) continue;
    struct stat info {};
    bool known = ::fstatat(folder->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    bool isFolder = known && S_ISDIR(info.st_mode);
    long long size = known && !isFolder ? static_cast<long long>(info.st_size) : 0;
    if (visible > 1) lines += "\n";
    lines += std::string(isFolder ? "dir" : "file") + "\t" + std::to_string(size) + "\t" + shownName(name);
  }
  std::string reply = *canonical + "\n" + lines;
  if (visible > kListedEntries) reply += "\n…and " + std::to_string(visible - kListedEntries) + " more";
  return reply;
}

ToolText filesSearch(const std::string& path, const std::string& query) {
  auto canonical = allowedPath(path);
  if (!canonical) return canonical.error();
  auto folder = FolderHandle::open(*canonical);
  // An unreadable folder is a failure, not a search that found nothing.
  if (!folder) return failed("search " + *canonical, folder.error());

  // The rules resolved once for the whole walk, not once per entry.
  const PathPolicy::RuleForms rules = PathPolicy::ruleForms(activeConfig().policy);
  const bool ignoringCase = targetResolver()->isOnCaseInsensitiveVolume(*canonical);
  const std::string lowerQuery = UnicodeText::lowercased(query);
  std::vector<std::string> matches;
  int error = FileTree::walk(folder->fd(), *canonical,
                             [&](int, const std::string& name, const std::string& entry, const struct stat&) {
                               // Whatever lies below a refused entry is refused too, so its
                               // contents need not be read at all.
                               if (PathPolicy::check(entry, rules, ignoringCase) ||
                                   FilePlacement::passesThroughBuilding(name)) {
                                 return FileTree::Visit::skip;
                               }
                               if (UnicodeText::lowercased(name).find(lowerQuery) != std::string::npos) {
                                 matches.push_back(entry);
                                 if (matches.size() >= kSearchMatches) return FileTree::Visit::stop;
                               }
                               return FileTree::Visit::descend;
                             });
  if (error != 0) return failed("search " + *canonical, error);
  if (matches.empty()) return "No matches for " + query + " under " + *canonical + ".";
  std::string reply;
  for (const std::string& match : matches) {
    if (!reply.empty()) reply += "\n";
    reply += shownName(match);
  }
  return reply;
}

ToolText filesRead(const std::string& path, int64_t maxBytes, const JudgedPlaces& judged) {
  auto canonical = allowedPath(path, judged);
  if (!canonical) return canonical.error();
  ToolText couldNotOpen = failed("Could not open " + *canonical);
  Place place = split(*canonical);
  auto folder = FolderHandle::open(place.folder);
  if (!folder || place.name.empty()) return couldNotOpen;
  // Not blocking on a pipe, and only regular files: a folder or a device is
  // no file to show.
  OwnedFd file(::openat(folder->fd(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file.ok() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return couldNotOpen;
  if (auto refusal = ProtectedLinks::Call().refusal(*canonical, info)) return ToolText::refused(*refusal);

  auto limit = static_cast<size_t>(std::clamp<int64_t>(maxBytes, 1, kLargestRead));
  std::string data = readUpTo(file.get(), limit + 1);
  if (data.empty()) return "(empty file) " + *canonical;
  if (isProbablyBinary(data)) {
    return "Binary file " + *canonical + " (" + std::to_string(data.size()) + " bytes read). Not shown.";
  }
  std::string shown = Utf8Text::repaired(std::string_view(data).substr(0, limit));
  if (data.size() > limit) shown += "\n\n[TRUNCATED at " + std::to_string(limit) + " bytes]";
  return shown;
}

ToolText filesWrite(const std::string& path, const std::string& content, bool overwrite, const JudgedPlaces& judged) {
  auto canonical = allowedPath(path, judged);
  if (!canonical) return std::move(canonical.error()).unchanged();
  Place place = split(*canonical);
  std::string what = "write " + *canonical;
  if (place.name.empty()) return failed(what, EISDIR).unchanged();

  std::expected<FilePlacement::HeldFolder, int> folder = std::unexpected(ENOENT);
  struct stat existing {};
  // The item standing at the path, when there is one it may not replace.
  const auto standsInTheWay = [&]() -> std::optional<ToolText> {
    const bool exists = folder && ::fstatat(folder->fd(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !overwrite) {
      return ToolText::refused(
                 MCPToolError{Code::invalidInput, *canonical + " exists. Pass overwrite: true after the user confirms.",
                              {}}
                     .humanMessage())
          .unchanged();
    }
    if (exists && S_ISDIR(existing.st_mode)) return failed(what, EISDIR).unchanged();
    return std::nullopt;
  };
  if (unclaimedAbove({*canonical})) {
    folder = FilePlacement::HeldFolder::open(place.folder);
    if (auto settled = standsInTheWay()) return *settled;
  }
  PlaceClaim claim({*canonical});
  folder = FilePlacement::HeldFolder::open(place.folder);
  if (!folder && folder.error() != ENOENT) return failed(what, folder.error()).unchanged();
  if (auto settled = standsInTheWay()) return *settled;
  const bool madeFolder = !folder;
  if (!folder) folder = FilePlacement::HeldFolder::openCreating(place.folder);
  if (!folder) return failed(what, folder.error());

  // A building name, fresh for each call, which no file call can reach: no
  // folder made at a name beside the file can stand in the way of writing it.
  std::string temporary = FilePlacement::buildingName();
  OwnedFd file(::openat(folder->fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.ok()) {
    ToolText failure = failed(what, errno);
    return madeFolder ? failure : std::move(failure).unchanged();
  }
  int error = writeAll(file.get(), content) ? 0 : errno;
  // Replacing a file keeps its permissions, as the platform's replace does.
  bool replacing = ::fstatat(folder->fd(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!error && replacing && S_ISREG(existing.st_mode)) ::fchmod(file.get(), existing.st_mode & 07777);
  if (!error && replacing && S_ISDIR(existing.st_mode)) error = EISDIR;
  if (error) {
    ::unlinkat(folder->fd(), temporary.c_str(), 0);
    return failed(what, error);
  }
  auto placed = FilePlacement::putFile(*folder, file.get(), temporary, place.name, replacing);
  if (!placed.placed()) return notPlaced(placed, what);
  // One shape whatever the count, "1 bytes" included: a client may read the
  // number by it.
  return "Wrote " + std::to_string(content.size()) + " bytes to " + *canonical + ".";
}

namespace {

enum class Carry { copy, move };

// The refusal of an entry that crosses the edge of the home folder's hidden
// places in a call not judged as one that does.
std::optional<MCPToolError> crossingRefusal(const HiddenPlaceCrossing& crossing, HiddenCrossing way,
                                            std::string_view relative) {
  if (way == HiddenCrossing::none) return std::nullopt;
  const std::string path = way == HiddenCrossing::out ? crossing.from(relative) : crossing.to(relative);
  const std::string what = way == HiddenCrossing::out ? " is in a hidden place of your home folder that this call was "
                                                        "not allowed to carry out of it."
                                                      : " would be in a hidden place of your home folder that this "
                                                        "call was not allowed to reach.";
  return MCPToolError{Code::policyDenied, path + what, {{"path", path}}};
}

// The refusal of an item whose look stopped before it saw all it holds, in a
// call not judged as one that carries hidden places across.
MCPToolError unseenRefusal(const HiddenPlaceCrossing& crossing, const HiddenPlaceCrossing::Found& found) {
  const std::string path = crossing.from("");
  const std::string why = found.way == HiddenCrossing::in
                              ? " could not be looked through for names beginning with \".\" (" +
                                    errorText(found.stopped) + "), so this call was not allowed to bring it into your "
                                                               "home folder."
                              : " could not be looked through for hidden places of your home folder (" +
                                    errorText(found.stopped) +
                                    "), so this call was not allowed to carry it out of your home folder.";
  return MCPToolError{Code::policyDenied, path + why, {{"path", path}}};
}

// Copy and move: both paths allowed, and nothing the item brings along may
// land at or below a protected path, wherever the destination's folders
// begin to be missing.
ToolText carry(Carry kind, const std::string& from, const std::string& to, const JudgedPlaces& judged) {
  auto source = allowedItem(from, judged);
  if (!source) return std::move(source.error()).unchanged();
  auto destination = allowedPath(to, judged);
  if (!destination) return std::move(destination.error()).unchanged();
  const bool copying = kind == Carry::copy;
  std::string what = (copying ? "copy " : "move ") + *source + " to " + *destination;
  // A folder copied into itself would copy its own copy without end.
  if (copying && PathCanonicalization::isWithin(*destination, *source, false)) return failed(what, EINVAL).unchanged();
  Place sourcePlace = split(*source);
  Place destinationPlace = split(*destination);
  if (sourcePlace.name.empty() || destinationPlace.name.empty()) return failed(what, EINVAL).unchanged();

  std::expected<FilePlacement::HeldFolder, int> sourceFolder = std::unexpected(ENOENT);
  std::expected<FilePlacement::HeldFolder, int> destinationFolder = std::unexpected(ENOENT);
  // Whether the call fails, and which way, before anything is carried: a
  // failure here changes nothing.
  bool destinationTaken = false;
  const auto judgeFirst = [&]() -> std::optional<ToolText> {
    sourceFolder = FilePlacement::HeldFolder::open(sourcePlace.folder);
    if (!sourceFolder) return failed(what, sourceFolder.error());
    auto placed = PathPolicy::checkPlacement(*destination, [&](const std::string& relative) {
      return FilePlacement::carries(sourceFolder->fd(), sourcePlace.name, relative);
    });
    if (placed) return ToolText::refused(placed->humanMessage());
    destinationFolder = FilePlacement::HeldFolder::open(destinationPlace.folder);
    if (!destinationFolder) return failed(what, destinationFolder.error());
    struct stat taken {};
    const bool sourceThere =
        ::fstatat(sourceFolder->fd(), sourcePlace.name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0;
    const int sourceError = sourceThere ? 0 : errno;
    if ((copying || sourceThere) &&
        ::fstatat(destinationFolder->fd(), destinationPlace.name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
      destinationTaken = true;
      return failed(what, EEXIST);
    }
    if (!sourceThere) return failed(what, sourceError);
    return std::nullopt;
  };
  const auto judge = [&]() -> std::optional<ToolText> {
    auto settled = judgeFirst();
    if (settled) settled = std::move(*settled).unchanged();
    return settled;
  };
  // A destination already taken: nothing is carried, so no turn.
  if (unclaimedAbove({*source, *destination})) {
    if (auto settled = judge(); settled && destinationTaken) return *settled;
  }
  PlaceClaim claim({*source, *destination});
  if (auto settled = judge()) return *settled;

  // What crosses the edge of the home folder's hidden places is carried only
  // where policy judged the call as one that carries it: each entry is
  // looked at as it is carried, since the folder may have changed since. A
  // hidden place the call names was asked about as such (the checks above
  // saw to it), and the answer covers what lies in it.
  std::optional<HiddenPlaceCrossing> crossing;
  if (!judged.carrying) {
    const bool ignoringCase = targetResolver()->isOnCaseInsensitiveVolume(*source) ||
                              targetResolver()->isOnCaseInsensitiveVolume(*destination);
    crossing.emplace(*source, *destination, PathPolicy::allowedRoots(activeConfig().policy), ignoringCase);
    if (crossing->namesHiddenPlace() || !crossing->possible()) crossing.reset();
  }
  ProtectedLinks::Call links;
  std::optional<std::string> refused;
  // Refused at the item itself, which is looked at before anything is made.
  bool refusedAtItem = false;
  FileTree::CopyCheck check = [&](int, const std::string& relative, const struct stat& info) {
    if (refused) return false;
    if (crossing) {
      if (auto refusal = crossingRefusal(*crossing, crossing->of(relative), relative)) {
        refused = refusal->humanMessage();
        refusedAtItem = relative.empty();
        return false;
      }
    }
    refused = links.refusal(*source, info);
    refusedAtItem = refused && relative.empty();
    return !refused;
  };
  FilePlacement::ItemCheck judgeItem;
  if (crossing) {
    judgeItem = [&](int folder, const std::string& name) -> std::optional<MCPToolError> {
      const HiddenPlaceCrossing::Found found = crossing->firstIn(folder, name);
      if (found.stopped) return unseenRefusal(*crossing, found);
      return crossingRefusal(*crossing, found.way, found.relative);
    };
  }
  auto outcome = copying ? FilePlacement::copy(sourceFolder->fd(), sourcePlace.name, *destinationFolder,
                                               destinationPlace.name, check)
                         : FilePlacement::move(*sourceFolder, sourcePlace.name, *destinationFolder,
                                               destinationPlace.name, check, judgeItem);
  if (outcome.error == FileTree::kRefused && refused) {
    ToolText refusal = ToolText::refused(*refused);
    return refusedAtItem ? std::move(refusal).unchanged() : refusal;
  }
  if (!outcome.placed()) return notPlaced(outcome, what);
  return (copying ? "Copied " : "Moved ") + *source + " to " + *destination + ".";
}

}  // namespace

ToolText filesCopy(const std::string& from, const std::string& to, const JudgedPlaces& judged) {
  return carry(Carry::copy, from, to, judged);
}

ToolText filesMove(const std::string& from, const std::string& to, const JudgedPlaces& judged) {
  return carry(Carry::move, from, to, judged);
}

ToolText filesCreateDirectory(const std::string& path, const JudgedPlaces& judged) {
  auto canonical = allowedPath(path, judged);
  if (!canonical) return std::move(canonical.error()).unchanged();
  // The folder there already: the answer is the same, and nothing changed.
  const auto alreadyThere = [&] {
    auto existing = FilePlacement::HeldFolder::open(*canonical);
    return existing && existing->inPlace();
  };
  const ToolText created = "Created directory " + *canonical + ".";
  if (unclaimedAbove({*canonical}) && alreadyThere()) return ToolText(created).unchanged();
  PlaceClaim claim({*canonical});
  // Found there, or found in the way (a file on the path, a step that may
  // not be entered): either way nothing is made.
  auto existing = FilePlacement::HeldFolder::open(*canonical);
  if (existing && existing->inPlace()) return ToolText(created).unchanged();
  if (!existing && existing.error() != ENOENT) {
    return failed("create the directory " + *canonical, existing.error()).unchanged();
  }
  auto folder = FilePlacement::HeldFolder::openCreating(*canonical);
  if (!folder) return failed("create the directory " + *canonical, folder.error());
  return created;
}

ToolText filesTrash(const std::string& path, const JudgedPlaces& judged) {
  auto item = allowedItem(path, judged);
  if (!item) return std::move(item.error()).unchanged();
  std::string what = "move " + *item + " to the Trash";
  Place place = split(*item);
  if (place.name.empty()) return failed(what, EINVAL).unchanged();
  // The Trash is judged where it really is: a link there, or a Trash in a
  // protected or outside place, would carry the item somewhere else.
  std::string trashPath = PathCanonicalization::canonicalItemPath(UserPaths::trashDirectory());
  PlaceClaim claim({*item, trashPath});
  auto folder = FilePlacement::HeldFolder::open(place.folder);
  if (!folder) return failed(what, folder.error()).unchanged();
  // Nothing there to trash: no Trash is made for it either.
  struct stat there {};
  if (::fstatat(folder->fd(), place.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    return failed(what, errno).unchanged();
  }
  Place trashPlace = split(trashPath);
  if (auto trashFolder = FolderHandle::open(trashPlace.folder); trashFolder && !trashPlace.name.empty()) {
    struct stat info {};
    if (::fstatat(trashFolder->fd(), trashPlace.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(info.st_mode)) {
      return failed("The Trash " + trashPath + " is " + (S_ISLNK(info.st_mode) ? "a symbolic link" : "not a folder") +
                    ", so nothing is moved there. Replace it with a folder, then try again.")
          .unchanged();
    }
  }
  if (auto refusal = PathPolicy::check(trashPath)) {
    return ToolText::refused(
               MCPToolError{Code::policyDenied, "the Trash cannot be used: " + refusal->message, refusal->details}
                   .humanMessage())
        .unchanged();
  }
  auto trash = FilePlacement::HeldFolder::openCreating(trashPath, 0700);
  if (!trash) return failed(what, trash.error());

  // "report.pdf", then "report 2.pdf", "report 3.pdf", … while the numbered
  // names last, then a name with a random part. A taken name costs a look,
  // not a move, so a Trash full of old copies is passed over quickly.
  size_t dot = place.name.rfind('.');
  bool hasExtension = dot != std::string::npos && dot > 0;
  std::string stem = hasExtension ? place.name.substr(0, dot) : place.name;
  std::string extension = hasExtension ? place.name.substr(dot) : "";
  const auto nameOf = [&](int attempt) {
    if (attempt == 1) return place.name;
    if (attempt <= kNumberedTrashNames) return stem + " " + std::to_string(attempt) + extension;
    return stem + " " + randomMark() + extension;
  };
  for (int attempt = 1; attempt <= kNumberedTrashNames + kRandomTrashNames; ++attempt) {
    std::string name = nameOf(attempt);
    struct stat taken {};
    if (::fstatat(trash->fd(), name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    auto outcome = FilePlacement::move(*folder, place.name, *trash, name);
    if (outcome.placed()) return "Moved " + *item + " to Trash (" + trash->pathOf(name) + ").";
    if (outcome.refusal || (outcome.error != EEXIST && outcome.error != ENOTEMPTY)) return notPlaced(outcome, what);
  }
  return failed(what, EEXIST);
}

ToolText filesMetadata(const std::string& path) {
  auto canonical = allowedPath(path);
  if (!canonical) return canonical.error();
  // Looked up from its open folder: a path of any length has metadata.
  Place place = split(*canonical);
  auto folder = FolderHandle::open(place.folder);
  struct stat info {};
  if (!folder || ::fstatat(folder->fd(), place.name.empty() ? "." : place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return failed("No metadata for " + *canonical);
  }
  auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  return "path=" + *canonical + " size=" + std::to_string(static_cast<long long>(info.st_size)) +
         " type=" + fileTypeName(info.st_mode) + " modified=" + Iso8601::format(modified);
}

}  // namespace nurlo::FileTools
