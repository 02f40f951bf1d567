#include "capabilities/place_claim.h"

#include <fcntl.h>

#include <cerrno>
#include <condition_variable>
#include <list>
#include <map>
#include <optional>

#include "support/file_io.h"
#include "support/thread_annotations.h"
#include "support/unicode_text.h"
#include "support/user_paths.h"
#include "support/worker_pool.h"

namespace nurlo {

namespace {

// The record lock of a place lies at a byte chosen by its path; two places
// that happen to share a byte only take turns they need not take.
constexpr uint64_t kRecordBytes = (uint64_t{1} << 62) - 1;

struct Claim {
  uint64_t ticket;
  std::vector<std::string> places;  // lower-cased canonical paths
};

// The claims of this process, held and waiting, in the order they came.
struct Claims {
  Mutex mutex;
  std::condition_variable changed;
  std::list<Claim> claims GUARDED_BY(mutex);
  uint64_t nextTicket GUARDED_BY(mutex) = 0;
};

Claims& claims() {
  // Never destroyed: a call may still hold a place while the process exits.
  static auto* shared = new Claims;
  return *shared;
}

bool within(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool placesMeet(std::string_view first, std::string_view second) {
  return within(first, second) || within(second, first);
}

bool claimsMeet(const Claim& first, const Claim& second) {
  for (const std::string& one : first.places) {
    for (const std::string& other : second.places) {
      if (placesMeet(one, other)) return true;
    }
  }
  return false;
}

// Whether a claim that came before the one at `mine` meets it.
bool behindAnother(const std::list<Claim>& all, std::list<Claim>::const_iterator mine) {
  for (auto earlier = all.begin(); earlier != mine; ++earlier) {
    if (claimsMeet(*earlier, *mine)) return true;
  }
  return false;
}

uint64_t recordByte(std::string_view place) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : place) hash = (hash ^ c) * 1099511628211ull;
  return hash & kRecordBytes;
}

// The record locks a claim takes, by byte: each place outright, every folder
// above it shared, so two places meet exactly when their locks conflict.
std::map<uint64_t, short> recordLocks(const std::vector<std::string>& places) {
  std::map<uint64_t, short> locks;
  for (const std::string& place : places) locks[recordByte(place)] = F_WRLCK;
  for (const std::string& place : places) {
    for (size_t slash = place.rfind('/'); slash != std::string::npos && !place.empty();
         slash = slash == 0 ? std::string::npos : place.rfind('/', slash - 1)) {
      std::string_view above = slash == 0 ? std::string_view("/") : std::string_view(place).substr(0, slash);
      locks.emplace(recordByte(above), F_RDLCK);  // an outright lock on the same byte stays
    }
  }
  return locks;
}

// Takes the lock, waiting beside the pool when another worker holds a
// conflicting one. False when record locks cannot be had at all.
bool lockRecord(int fd, uint64_t byte, short type, std::optional<WorkerPool::Waiting>& waiting) {
  struct flock record {};
  record.l_type = type;
  record.l_whence = SEEK_SET;
  record.l_start = static_cast<off_t>(byte);
  record.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &record) == 0) return true;
  if (errno != EAGAIN && errno != EACCES) return false;
  if (!waiting) waiting.emplace(WorkerPool::Waiting::Length::mayBeLong);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLKW, &record) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The other workers' turns. Without the lock file (a home folder that can't
// be written) the calls of this process still take theirs, and what each
// places is still judged where it lands.
OwnedFd lockRecords(const std::vector<std::string>& places, std::optional<WorkerPool::Waiting>& waiting) {
  const std::string folder = UserPaths::runtimeDirectory();
  if (!FileIO::ensureDirectory(folder, 0700)) return OwnedFd();
  // A descriptor of its own: record locks taken through one open file are
  // that claim's alone, so two claims of one process wait for each other.
  OwnedFd records(::open((folder + "/file-places").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!records.ok()) return OwnedFd();
  // Always in the order of the bytes, so no two claims wait for each other.
  for (const auto& [byte, type] : recordLocks(places)) {
    if (!lockRecord(records.get(), byte, type, waiting)) return OwnedFd();
  }
  return records;
}

}  // namespace

bool PlaceClaim::meet(std::string_view first, std::string_view second) {
  return placesMeet(UnicodeText::lowercased(first), UnicodeText::lowercased(second));
}

bool PlaceClaim::claimedAtOrAbove(std::string_view canonicalPath) {
  const std::string path = UnicodeText::lowercased(canonicalPath);
  Claims& all = claims();
  MutexLock lock(all.mutex);
  for (const Claim& claim : all.claims) {
    for (const std::string& place : claim.places) {
      if (within(path, place)) return true;
    }
  }
  return false;
}

PlaceClaim::PlaceClaim(const std::vector<std::string>& canonicalPaths) {
  Claim claim;
  for (const std::string& path : canonicalPaths) claim.places.push_back(UnicodeText::lowercased(path));
  // Stepping aside from the pool only when there is something to wait for.
  std::optional<WorkerPool::Waiting> waiting;
  Claims& all = claims();
  {
    MutexLock lock(all.mutex);
    ticket_ = claim.ticket = all.nextTicket++;
    all.claims.push_back(claim);
    auto mine = std::prev(all.claims.end());
    if (behindAnother(all.claims, mine)) {
      try {
        waiting.emplace(WorkerPool::Waiting::Length::mayBeLong);
      } catch (...) {
        // Answered busy: the claims behind this one wait for it no longer.
        all.claims.erase(mine);
        all.changed.notify_all();
        throw;
      }
      all.changed.wait(lock.forWait(), [&] {
        all.mutex.assertHeld();
        return !behindAnother(all.claims, mine);
      });
    }
  }
  // Record locks after this process's turn: a claim holding them never
  // waits for one of this process, so the two kinds of waiting can't close
  // a circle.
  try {
    records_ = lockRecords(claim.places, waiting);
  } catch (...) {
    release();
    throw;
  }
}

PlaceClaim::~PlaceClaim() { release(); }

void PlaceClaim::release() {
  records_.reset();
  Claims& all = claims();
  {
    MutexLock lock(all.mutex);
    all.claims.remove_if([&](const Claim& claim) { return claim.ticket == ticket_; });
  }
  all.changed.notify_all();
}

}  // namespace nurlo
