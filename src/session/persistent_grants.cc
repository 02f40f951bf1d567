#include "session/persistent_grants.h"

#include <nlohmann/json.hpp>

#include "support/file_io.h"
#include "support/json_text.h"
#include "support/user_paths.h"

namespace nurlo {

PersistentGrants& PersistentGrants::shared() {
  static PersistentGrants* grants = new PersistentGrants();
  return *grants;
}

std::string PersistentGrants::filePath() { return UserPaths::supportDirectory() + "/grants.json"; }

void PersistentGrants::loadIfNeeded() {
  if (tokens_) return;
  tokens_.emplace();
  auto contents = FileIO::read(filePath());
  if (!contents) return;
  auto decoded = nlohmann::json::parse(*contents, nullptr, false);
  if (!decoded.is_array()) return;
  std::set<std::string> tokens;
  for (const auto& entry : decoded) {
    if (!entry.is_string()) return;
    tokens.insert(entry.get<std::string>());
  }
  tokens_ = std::move(tokens);
}

bool PersistentGrants::contains(const std::string& token) {
  std::lock_guard guard(lock_);
  loadIfNeeded();
  return tokens_->contains(token);
}

void PersistentGrants::add(const std::string& token) {
  std::set<std::string> copy;
  {
    std::lock_guard guard(lock_);
    loadIfNeeded();
    tokens_->insert(token);
    copy = *tokens_;
  }
  FileIO::ensureDirectory(UserPaths::supportDirectory());
  FileIO::writeAtomically(filePath(), JsonText::compact(nlohmann::json(copy)));
}

}  // namespace nurlo
