// The lasting grants file, ~/.nurlo/grants.json, as the user, another
// process or a short write may leave it: no bytes may crash its reader; the
// grants a server holds are those the file lists; and a grant added keeps
// every grant the file listed and is found in the file it rewrites.
//
// The whole input is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_environment.h"
#include "session/persistent_grants.h"
#include "support/file_io.h"
#include "support/user_paths.h"

using namespace nurlo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = UserPaths::home() + "/grants-fuzz/grants.json";
  FileIO::ensureDirectory(UserPaths::home() + "/grants-fuzz");
  if (!FileIO::writeAtomically(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;

  const auto listed = PersistentGrants::readFile(path);
  PersistentGrants grants(path);
  const auto held = grants.tokens();
  fuzzing::require(std::equal(held.begin(), held.end(), listed.begin(), listed.end()),
                   "the grants held are not those the file lists");

  const std::string token = "files_write:/Users/fuzz/notes.txt";
  grants.add(token);
  fuzzing::require(grants.contains(token), "a grant added is not held");
  const auto rewritten = PersistentGrants::readFile(path);
  fuzzing::require(rewritten.contains(token), "a grant added is not in the file");
  fuzzing::require(std::includes(rewritten.begin(), rewritten.end(), listed.begin(), listed.end()),
                   "adding a grant lost one the file listed");
  return 0;
}
