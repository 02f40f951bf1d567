// Grant tokens the user allowed permanently, kept in ~/.nurlo/grants.json and
// shared by every process of the user.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace nurlo {

class PersistentGrants {
 public:
  static PersistentGrants& shared();

  bool contains(const std::string& token);
  // Adds the token and rewrites the grants file.
  void add(const std::string& token);

  static std::string filePath();

 private:
  PersistentGrants() = default;
  void loadIfNeeded();  // under lock_

  std::mutex lock_;
  std::optional<std::set<std::string>> tokens_;
};

}  // namespace nurlo
