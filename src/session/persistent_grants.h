// Grant tokens the user allowed permanently, kept in ~/.nurlo/grants.json and
// shared by every process of the user.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/thread_annotations.h"

namespace nurlo {

class PersistentGrants {
 public:
  // The process-wide grants, over ~/.nurlo/grants.json.
  static PersistentGrants& shared();

  // Grants kept in the given file; the file is read at first use.
  explicit PersistentGrants(std::string path);

  bool contains(const std::string& token);

  // A copy of the tokens, ascending.
  std::vector<std::string> tokens();

  // Adds the token and rewrites the file as the sorted union of what it holds
  // now and this process's tokens, under an exclusive lock on the file, so two
  // processes adding at once both keep their grant.
  void add(const std::string& token);

  static std::string defaultPath();

  // The file's tokens; none when it is missing or not a JSON array of strings.
  static std::set<std::string> readFile(const std::string& path);

 private:
  void loadIfNeeded() REQUIRES(lock_);
  void mergeIntoFile(const std::set<std::string>& tokens) const;

  const std::string path_;
  Mutex lock_;
  std::optional<std::set<std::string>> tokens_ GUARDED_BY(lock_);
};

}  // namespace nurlo
