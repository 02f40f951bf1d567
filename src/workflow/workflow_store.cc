#include "workflow/workflow_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>

#include "support/allocator_trim.h"
#include "support/file_io.h"
#include "support/file_io_pieces.h"
#include "support/graphemes.h"
#include "support/iso8601.h"
#include "support/user_paths.h"
#include "workflow/workflow_files.h"

namespace nurlo {
namespace {

constexpr const char* kAbsent = "absent";

bool hasJsonExtension(const std::string& name) {
  // Exactly "json" after the last dot, and something before it.
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

// Changes whenever the file does: modification time with its fraction, size,
// and inode, so an atomic replace of equal size within one clock tick still
// shows. Only ever compared.
std::string stamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return kAbsent;
  char text[96];
  std::snprintf(text, sizeof text, "%lld.%09ld/%lld/%llu", static_cast<long long>(info.st_mtim.tv_sec),
                static_cast<long>(info.st_mtim.tv_nsec), static_cast<long long>(info.st_size),
                static_cast<unsigned long long>(info.st_ino));
  return text;
}

// Held by one process's save at a time, over the folder itself: no file of
// its own is left beside the workflows. Without the folder, nothing is held.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

void sortNewestFirst(std::vector<WorkflowDocument>& documents) {
  std::stable_sort(documents.begin(), documents.end(),
                   [](const WorkflowDocument& a, const WorkflowDocument& b) { return a.createdAt > b.createdAt; });
}

}  // namespace

WorkflowStore& WorkflowStore::shared() {
  static WorkflowStore* store = new WorkflowStore(UserPaths::supportDirectory() + "/workflows");
  return *store;
}

WorkflowStore::WorkflowStore(std::string root) : root_(std::move(root)) {}

WorkflowStore::~WorkflowStore() { pendingWriteQueue_.waitUntilIdle(); }

bool WorkflowStore::isSafeId(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

WorkflowStore::Held::Held(WorkflowStore& store) : store_(store) {
  if (store_.lockHolder_.load() == std::this_thread::get_id())
    throw std::logic_error("the workflow store's lock was taken twice on one thread");
  store_.lock_.lock();
  store_.lockHolder_.store(std::this_thread::get_id());
}

WorkflowStore::Held::~Held() {
  store_.lockHolder_.store(std::thread::id());
  store_.lock_.unlock();
}

void WorkflowStore::assertLocked() const {
  if (lockHolder_.load() != std::this_thread::get_id())
    throw std::logic_error("the workflow store was written without its lock");
}

std::string WorkflowStore::documentPath(const std::string& id) const { return root_ + "/" + id + ".json"; }
std::string WorkflowStore::pendingPath(const std::string& id) const { return root_ + "/pending/" + id + ".json"; }
std::string WorkflowStore::runsPath(const std::string& id) const { return root_ + "/runs/" + id + ".json"; }
std::string WorkflowStore::resultPath(const std::string& id) const { return root_ + "/results/" + id + ".json"; }

// ---- reading documents ------------------------------------------------------

namespace {

// A file past the bound is never opened: the size told by the listing's
// stat decides, and a file that grows while read is not read past it.
std::optional<WorkflowDocument> decodeFile(const std::string& path) {
  auto bytes = FileIO::readRegular(path, WorkflowStore::kLargestFile);
  if (!bytes) return std::nullopt;
  auto document = WorkflowFiles::decodeDocument(*bytes);
  if (!document) return std::nullopt;
  return std::move(*document);
}

bool usable(const std::optional<WorkflowDocument>& document) {
  return document && document->version <= WorkflowDocument::kCurrentVersion;
}

}  // namespace

std::vector<WorkflowDocument> WorkflowStore::listFolder(const std::string& folder) {
  std::vector<WorkflowDocument> documents;
  for (const std::string& name : FileIO::entryNames(folder)) {
    if (!hasJsonExtension(name)) continue;
    auto document = decodeFile(folder + "/" + name);
    if (usable(document)) documents.push_back(std::move(*document));
  }
  sortNewestFirst(documents);
  return documents;
}

std::vector<WorkflowDocument> WorkflowStore::all() { return listFolder(root_); }

std::vector<WorkflowDocument> WorkflowStore::allPending() { return listFolder(root_ + "/pending"); }

void WorkflowStore::eachSaved(const std::function<void(WorkflowDocument)>& visit) {
  for (const std::string& name : FileIO::entryNames(root_)) {
    if (!hasJsonExtension(name)) continue;
    const std::string path = root_ + "/" + name;
    const std::string fileStamp = stamp(path);
    {
      // A file known unusable as it is now is not read again.
      MutexLock guard(cacheLock_);
      auto found = summaryCache_.find(path);
      if (found != summaryCache_.end() && found->second.first == fileStamp && !found->second.second) continue;
    }
    auto document = decodeFile(path);
    if (usable(document)) {
      visit(std::move(*document));
      continue;
    }
    MutexLock guard(cacheLock_);
    summaryCache_[path] = {fileStamp, std::nullopt};
  }
}

std::vector<WorkflowSummary> WorkflowStore::savedSummaries(size_t readBudget) {
  return summaries(root_, true, readBudget);
}

std::vector<WorkflowSummary> WorkflowStore::pendingSummaries(size_t readBudget) {
  return summaries(root_ + "/pending", false, readBudget);
}

std::vector<WorkflowSummary> WorkflowStore::summaries(const std::string& folder, bool keepSteps, size_t readBudget) {
  struct Entry {
    std::string path;
    std::string stamp;
    timespec changed{};
    off_t size = 0;
  };
  std::vector<Entry> entries;
  for (const std::string& name : FileIO::entryNames(folder)) {
    if (!hasJsonExtension(name)) continue;
    Entry entry{folder + "/" + name, kAbsent};
    struct stat info {};
    if (::stat(entry.path.c_str(), &info) == 0) {
      entry.changed = info.st_mtim;
      entry.size = info.st_size;
    }
    entry.stamp = stamp(entry.path);
    entries.push_back(std::move(entry));
  }
  // The workflows being written now are the ones a person is looking for.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.changed.tv_sec, a.changed.tv_nsec) > std::tie(b.changed.tv_sec, b.changed.tv_nsec);
  });
  std::vector<WorkflowSummary> summaries;
  std::set<std::string> listed;
  bool readOne = false;
  for (const Entry& entry : entries) {
    listed.insert(entry.path);
    {
      MutexLock guard(cacheLock_);
      auto found = summaryCache_.find(entry.path);
      if (found != summaryCache_.end() && found->second.first == entry.stamp) {
        if (found->second.second) summaries.push_back(*found->second.second);
        continue;
      }
    }
    // A file too large to read costs nothing of the budget: it is not read.
    const auto size = static_cast<size_t>(std::max<off_t>(entry.size, 0));
    const size_t cost = size > kLargestFile ? 0 : size;
    if (readOne && cost > readBudget) continue;
    readBudget -= std::min(readBudget, cost);
    readOne = readOne || cost > 0;
    // Read whole, one at a time, and kept only as its summary; one that
    // cannot be used is kept as none, so it is not read again unchanged.
    std::optional<WorkflowSummary> summary;
    {
      auto document = decodeFile(entry.path);
      if (usable(document)) summary = WorkflowSummary::of(std::move(*document), keepSteps);
    }
    // What reading a large file took is freed by now: given back as a large
    // message's is, or a folder of them stays held after its summaries.
    if (cost >= AllocatorTrim::kLargeMessageBytes) AllocatorTrim::shared().messageEnded(cost);
    MutexLock guard(cacheLock_);
    summaryCache_[entry.path] = {entry.stamp, summary};
    if (summary) summaries.push_back(std::move(*summary));
  }
  {
    MutexLock guard(cacheLock_);
    const std::string prefix = folder + "/";
    std::erase_if(summaryCache_, [&](const auto& entry) {
      const std::string& path = entry.first;
      return path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos && !listed.contains(path);
    });
  }
  std::stable_sort(summaries.begin(), summaries.end(), [](const auto& a, const auto& b) {
    return a.document.createdAt > b.document.createdAt;
  });
  return summaries;
}

std::optional<WorkflowDocument> WorkflowStore::pending(const std::string& id) {
  // The file named after the id is nearly always the one; the others are
  // read only when it is not, one at a time.
  const std::string folder = root_ + "/pending";
  std::optional<WorkflowDocument> newest;
  if (isSafeId(id)) {
    auto own = decodeFile(pendingPath(id));
    if (usable(own) && own->id == id) return own;
  }
  for (const std::string& name : FileIO::entryNames(folder)) {
    if (!hasJsonExtension(name) || (isSafeId(id) && name == id + ".json")) continue;
    auto document = decodeFile(folder + "/" + name);
    if (!usable(document) || document->id != id) continue;
    if (!newest || document->createdAt > newest->createdAt) newest = std::move(document);
  }
  return newest;
}

std::expected<WorkflowDocument, WorkflowLoadError> WorkflowStore::load(const std::string& reference) {
  std::optional<WorkflowLoadError> ownFileError;
  std::optional<WorkflowLoadError> firstError;
  // An id names one workflow; a name is taken only when no id is the
  // reference, so a workflow named after another's id can't stand in for it.
  std::optional<WorkflowDocument> byName;
  for (const std::string& name : FileIO::entryNames(root_)) {
    if (!hasJsonExtension(name)) continue;
    const std::string path = root_ + "/" + name;
    std::optional<WorkflowLoadError> error;
    auto bytes = FileIO::readRegular(path, kLargestFile);
    if (!bytes) {
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) <= kLargestFile)
        continue;
      error = WorkflowLoadError{WorkflowLoadError::TooLarge{name, static_cast<uint64_t>(info.st_size)}};
      if (name == reference + ".json") ownFileError = error;
      if (!firstError) firstError = error;
      continue;
    }
    auto document = WorkflowFiles::decodeDocument(*bytes);
    if (!document && document.error() == WorkflowFiles::tooDeepReason()) {
      error = WorkflowLoadError{WorkflowLoadError::TooDeep{name}};
    } else if (!document) {
      error = WorkflowLoadError{WorkflowLoadError::Corrupted{name, document.error()}};
    } else if (document->version > WorkflowDocument::kCurrentVersion) {
      error = WorkflowLoadError{WorkflowLoadError::UnsupportedVersion{document->version}};
    } else if (document->id == reference) {
      return std::move(*document);
    } else if (document->name == reference && !byName) {
      byName = std::move(*document);
    }
    if (!error) continue;
    // One bad file must not hide the others: remember it and keep looking.
    if (name == reference + ".json") ownFileError = error;
    if (!firstError) firstError = error;
  }
  // The reference's own file, unreadable, is still the workflow it means.
  if (ownFileError) return std::unexpected(*ownFileError);
  if (byName) return std::move(*byName);
  if (firstError) return std::unexpected(*firstError);
  return std::unexpected(WorkflowLoadError{WorkflowLoadError::Missing{reference}});
}

// ---- writing documents ------------------------------------------------------

ToolText WorkflowStore::save(const WorkflowDocument& document) {
  if (!isSafeId(document.id)) {
    return ToolText::failed("Could not save workflow: the id " + document.id + " cannot name a file.");
  }
  FileIO::ensureDirectory(root_);
  auto bytes = WorkflowFiles::encodeSaved(document);
  if (!bytes) return ToolText::failed("Could not save workflow: a time-out or schedule period is not a finite number.");
  const std::string path = documentPath(document.id);
  // Other processes save into the folder too: the bound is judged and the
  // file written while none of them can.
  FolderLock folderLock(root_);
  if (auto refusal = saveRefusal(document, bytes->size())) return ToolText::failed(std::move(*refusal));
  if (!FileIO::writeAtomically(path, *bytes)) {
    return ToolText::failed("Could not save workflow: could not write " + path + ".");
  }
  invalidate(document.id, true);
  return "Saved workflow " + quoted(document.name) + " (" + std::to_string(document.steps.size()) + " steps) as " +
         document.id + ".";
}

std::optional<std::string> WorkflowStore::saveRefusal(const WorkflowDocument& document, size_t bytes) {
  constexpr size_t kMiB = 1024 * 1024;
  if (bytes > kLargestFile) {
    return fmt::format(
        "Could not save workflow: it would take {} bytes, past the {} MiB a workflow may hold; the saved file is "
        "unchanged. Remove or shorten a long argument, or split the steps into two workflows.",
        bytes, kLargestFile / kMiB);
  }
  // What the folder holds beside this workflow's own file, which the save
  // replaces: an edit that makes a workflow no larger is never refused.
  const std::string own = document.id + ".json";
  size_t others = 0;
  uint64_t held = 0;
  uint64_t ownBytes = 0;
  for (const std::string& name : FileIO::entryNames(root_)) {
    if (!hasJsonExtension(name)) continue;
    struct stat info {};
    const uint64_t size = ::lstat((root_ + "/" + name).c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    if (name == own) {
      ownBytes = size;
      continue;
    }
    ++others;
    held += size;
  }
  if (bytes <= ownBytes) return std::nullopt;
  if (ownBytes == 0 && others >= kMostSaved) {
    return fmt::format(
        "Could not save workflow: {} workflows are saved, all that may be kept; nothing was saved. Delete workflows "
        "you no longer need (workflow_delete), then save again.",
        others);
  }
  if (held + bytes > kLargestFolder) {
    return fmt::format(
        "Could not save workflow: the saved workflows would take {:.1f} MiB, past the {} MiB they may take "
        "together; nothing was saved. Delete workflows you no longer need (workflow_delete), then save again.",
        static_cast<double>(held + bytes) / kMiB, kLargestFolder / kMiB);
  }
  return std::nullopt;
}

size_t WorkflowStore::savePending(const WorkflowPendingCapture& capture) {
  const std::string& id = capture.document.id;
  if (!isSafeId(id)) return 0;
  return withLock([&]() -> size_t {
    if (!capture.steps.empty()) {
      // A capture's signature is as long as its arguments: made only when
      // there is a saved workflow it could repeat.
      const std::set<std::string> saved = savedSignatureSet();
      if (!saved.empty() && saved.contains(capture.signature())) {
        FileIO::remove(pendingPath(id));
        invalidate(id, false);
        return 0;
      }
    }
    FileIO::ensureDirectory(root_ + "/pending");
    // Streamed to the file: a capture's long values are written from the
    // steps it shares, with no tree or text of them made on the way.
    size_t written = 0;
    bool encoded = false;
    FileIO::writeAtomicallyInPieces(pendingPath(id), [&](const FileIO::PieceSink& put) {
      encoded = WorkflowFiles::writePending(capture, [&](std::string_view piece) {
        written += piece.size();
        put(piece);
      });
      return encoded;
    });
    if (!encoded) return 0;
    invalidate(id, false);
    dropOldestPending(id);
    return written;
  });
}

void WorkflowStore::dropOldestPending(const std::string& kept) {
  const std::string folder = root_ + "/pending";
  std::vector<std::pair<timespec, std::string>> files;
  for (const std::string& name : FileIO::entryNames(folder)) {
    if (hasJsonExtension(name)) files.push_back({{}, name});
  }
  if (files.size() <= kKeptPending) return;
  for (auto& [changed, name] : files) {
    struct stat info {};
    if (::stat((folder + "/" + name).c_str(), &info) == 0) changed = info.st_mtim;
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    if (a.first.tv_sec != b.first.tv_sec) return a.first.tv_sec < b.first.tv_sec;
    if (a.first.tv_nsec != b.first.tv_nsec) return a.first.tv_nsec < b.first.tv_nsec;
    return a.second < b.second;
  });
  size_t over = files.size() - kKeptPending;
  for (const auto& [changed, name] : files) {
    if (over == 0) break;
    if (name == kept + ".json") continue;
    const std::string path = folder + "/" + name;
    FileIO::remove(path);
    MutexLock guard(cacheLock_);
    summaryCache_.erase(path);
    --over;
  }
}

void WorkflowStore::savePendingAsync(const std::string& id, CaptureState latest) {
  {
    MutexLock guard(pendingStatesLock_);
    // Already waiting: the write queued for it will ask for the newer state.
    if (!pendingStates_.insert_or_assign(id, std::move(latest)).second) return;
  }
  pendingWriteQueue_.post([this, id] {
    CaptureState latest;
    {
      MutexLock guard(pendingStatesLock_);
      auto found = pendingStates_.find(id);
      if (found == pendingStates_.end()) return;
      latest = std::move(found->second);
      pendingStates_.erase(found);
    }
    size_t written = 0;
    if (std::optional<WorkflowPendingCapture> capture = latest()) written = savePending(*capture);
    // What a large capture's write took in this thread's arena is freed by
    // now: given back as a large message's is.
    if (written >= AllocatorTrim::kLargeMessageBytes) AllocatorTrim::shared().messageEnded(written);
  });
}

void WorkflowStore::savePendingAsync(WorkflowDocument capture) {
  std::string id = capture.id;
  savePendingAsync(id, [capture = std::make_shared<const WorkflowPendingCapture>(std::move(capture))] {
    return std::optional<WorkflowPendingCapture>(*capture);
  });
}

void WorkflowStore::waitForPendingWrites() { pendingWriteQueue_.waitUntilIdle(); }

ToolText WorkflowStore::acceptPending(const std::string& id) {
  return withLock([&]() -> ToolText {
    assertLocked();
    if (std::optional<WorkflowDocument> capture = pending(id)) {
      ToolText reply = save(*capture);
      // A capture that could not be saved stays pending, so nothing is lost.
      if (reply.succeeded()) {
        FileIO::remove(pendingPath(id));
        invalidate(id, false);
      }
      return reply;
    }
    return ToolText::failed("No pending capture " + id + ".");
  });
}

ToolText WorkflowStore::discardPending(const std::string& id) {
  return withLock([&]() -> ToolText {
    assertLocked();
    if (std::optional<WorkflowDocument> capture = pending(id)) {
      if (isSafeId(id)) FileIO::remove(pendingPath(id));
      invalidate(id, false);
      return "Discarded " + quoted(capture->name) + ".";
    }
    return ToolText::failed("No pending capture " + id + ".");
  });
}

ToolText WorkflowStore::deleteWorkflow(const std::string& reference) {
  return withLock([&]() -> ToolText {
    auto document = load(reference);
    // A file too large to read is deleted by the id its name gives, as
    // nothing else can be done with it here.
    if (!document && std::holds_alternative<WorkflowLoadError::TooLarge>(document.error().reason) &&
        std::get<WorkflowLoadError::TooLarge>(document.error().reason).fileName == reference + ".json" &&
        isSafeId(reference)) {
      FileIO::remove(documentPath(reference));
      deleteResult(reference);
      deleteRuns(reference);
      invalidate(reference, true);
      return "Deleted workflow " + quoted(reference) + ".";
    }
    if (!document) return ToolText::failed(document.error().description());
    if (!isSafeId(document->id)) {
      return ToolText::failed("Could not delete workflow: the id " + document->id + " cannot name a file.");
    }
    FileIO::remove(documentPath(document->id));
    deleteResult(document->id);
    deleteRuns(document->id);
    invalidate(document->id, true);
    return "Deleted workflow " + quoted(document->name) + ".";
  });
}

void WorkflowStore::invalidate(const std::string& id, bool savedSignaturesChanged) {
  MutexLock guard(cacheLock_);
  summaryCache_.erase(documentPath(id));
  summaryCache_.erase(pendingPath(id));
  runsCache_.erase(id);
  if (savedSignaturesChanged) {
    savedSignatureStamp_.reset();
    savedSignatures_.reset();
  }
}

std::set<std::string> WorkflowStore::savedSignatureSet() {
  std::vector<std::string> stamps;
  std::vector<std::string> paths;
  for (const std::string& name : FileIO::entryNames(root_)) {
    if (!hasJsonExtension(name)) continue;
    paths.push_back(root_ + "/" + name);
    stamps.push_back(name + "=" + stamp(paths.back()));
  }
  std::sort(stamps.begin(), stamps.end());
  std::string folderStamp;
  for (const std::string& entry : stamps) folderStamp += (folderStamp.empty() ? "" : ",") + entry;
  {
    MutexLock guard(cacheLock_);
    if (savedSignatureStamp_ == folderStamp && savedSignatures_) return *savedSignatures_;
  }
  std::set<std::string> signatures;
  for (const std::string& path : paths) {
    // One at a time: only the signatures are kept.
    auto document = decodeFile(path);
    if (usable(document)) signatures.insert(document->signature());
  }
  MutexLock guard(cacheLock_);
  savedSignatureStamp_ = folderStamp;
  savedSignatures_ = signatures;
  return signatures;
}

// ---- run logs and results ---------------------------------------------------

std::optional<std::vector<WorkflowRunRecord>> WorkflowStore::readRuns(const std::string& id) {
  auto bytes = FileIO::readRegular(runsPath(id), kLargestFile);
  if (!bytes) return FileIO::exists(runsPath(id)) ? std::nullopt : std::optional(std::vector<WorkflowRunRecord>{});
  auto runs = WorkflowFiles::decodeRuns(*bytes);
  if (!runs) return std::nullopt;
  return std::move(*runs);
}

std::vector<WorkflowRunRecord> WorkflowStore::runs(const std::string& id) {
  if (!isSafeId(id)) return {};
  const std::string fileStamp = stamp(runsPath(id));
  {
    MutexLock guard(cacheLock_);
    auto cached = runsCache_.find(id);
    if (cached != runsCache_.end() && cached->second.first == fileStamp) return cached->second.second;
  }
  std::vector<WorkflowRunRecord> list = readRuns(id).value_or(std::vector<WorkflowRunRecord>{});
  MutexLock guard(cacheLock_);
  runsCache_[id] = {fileStamp, list};
  return list;
}

void WorkflowStore::setAsideUnreadableRuns(const std::string& id) {
  // Keep the unreadable log for a person to look at, under a name no reader
  // takes for a log, rather than overwrite it with the new run.
  const std::string path = runsPath(id);
  const std::string aside = path + ".corrupt-" + Iso8601::fileStamp(std::chrono::system_clock::now());
  std::string target = aside;
  for (int attempt = 2; FileIO::exists(target); ++attempt) target = aside + "-" + std::to_string(attempt);
  std::rename(path.c_str(), target.c_str());
}

void WorkflowStore::appendRun(WorkflowRunRecord record, const std::string& id) {
  if (!isSafeId(id)) return;
  withLock([&] {
    FileIO::ensureDirectory(root_ + "/runs");
    record.text = Graphemes::prefix(record.text, kRunTextLength, kRunTextBytes);
    auto current = readRuns(id);
    if (!current) {
      setAsideUnreadableRuns(id);
      current.emplace();
    }
    current->insert(current->begin(), std::move(record));
    if (current->size() > kKeptRuns) current->resize(kKeptRuns);
    auto bytes = WorkflowFiles::encodeRuns(*current);
    if (!bytes) return;
    FileIO::writeAtomically(runsPath(id), *bytes);
    MutexLock guard(cacheLock_);
    runsCache_.erase(id);
  });
}

void WorkflowStore::deleteRuns(const std::string& id) {
  if (isSafeId(id)) FileIO::remove(runsPath(id));
  MutexLock guard(cacheLock_);
  runsCache_.erase(id);
}

void WorkflowStore::saveResult(WorkflowRunResult result) {
  if (!isSafeId(result.workflowId)) return;
  withLock([&] {
    FileIO::ensureDirectory(root_ + "/results");
    result.text = Graphemes::prefix(result.text, kResultTextLength, kResultTextBytes);
    auto bytes = WorkflowFiles::encodeResult(result);
    if (!bytes) return;
    FileIO::writeAtomically(resultPath(result.workflowId), *bytes);
  });
}

void WorkflowStore::deleteResult(const std::string& id) {
  if (isSafeId(id)) FileIO::remove(resultPath(id));
}

std::optional<WorkflowRunResult> WorkflowStore::lastResult(const std::string& id) {
  if (!isSafeId(id)) return std::nullopt;
  auto bytes = FileIO::readRegular(resultPath(id), kLargestFile);
  if (!bytes) return std::nullopt;
  auto result = WorkflowFiles::decodeResult(*bytes);
  if (!result) return std::nullopt;
  return std::move(*result);
}

std::string WorkflowStore::revision(const std::string& id) {
  if (!isSafeId(id)) return std::string(kAbsent) + ":" + kAbsent + ":" + kAbsent;
  return stamp(documentPath(id)) + ":" + stamp(resultPath(id)) + ":" + stamp(runsPath(id));
}

std::string WorkflowStore::pendingRevision(const std::string& id) {
  if (!isSafeId(id)) return revision(id) + ":" + kAbsent;
  return revision(id) + ":" + stamp(pendingPath(id));
}

}  // namespace nurlo
