// Files at or below the protected paths that also have a name elsewhere: a
// hard link outside them would show a protected file under an allowed name.
//
// The protected folders are walked once and what they hold is kept for the
// calls after, with the change time of every folder walked: a name made,
// removed or renamed in a folder changes its time, and any change sends the
// next call to walk them anew. Every file there is kept, not only those with
// several names then, so a protected file linked elsewhere since is found
// too. A browser cache alone holds 100,000 entries, which a walk per call
// would read again and again.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nurlo {

class ProtectedLinks {
 public:
  struct Index;

  static ProtectedLinks& shared();

  // What one call judges its files by: the folders are looked at when the
  // first file with several names is met, and that look serves the rest of
  // the call, however many such files a copy carries.
  class Call {
   public:
    // The refusal, as the client reads it, for a regular file with several
    // names that is, or may be, a protected file; none for any other.
    std::optional<std::string> refusal(const std::string& shown, const struct stat& info);

   private:
    std::shared_ptr<const Index> index_;
  };

 private:
  // The walks kept, each protected path walked anew when a folder of it
  // changed since, and the one holding `relinked` (a file that had one name
  // when walked) in any case.
  std::shared_ptr<const Index> current(const struct stat* relinked);

  std::mutex mutex_;
  std::shared_ptr<const Index> index_;
};

}  // namespace nurlo
