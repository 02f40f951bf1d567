// Presence markers in the runtime folder, as any process of the user (or
// one that died while writing) may leave them: no name or content may crash
// the listing the app and `nurlo reload` make of them; a listed server is
// one process of id above 1, a live process's marker is listed under the id
// its name gives, and a marker read back is written as one that reads the
// same; what a reload would say of them is UTF-8 text.
//
// The input's first line is a marker's name after "server-"; the rest is
// the content of that marker and of this process's own.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_environment.h"
#include "session/runtime_presence.h"
#include "support/file_io.h"
#include "support/user_paths.h"
#include "support/utf8_text.h"

using namespace nurlo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\n');
  std::string name(input.substr(0, std::min<size_t>(end, 200)));
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  const std::string content(end == std::string_view::npos ? std::string_view() : input.substr(end + 1));

  const std::string folder = UserPaths::runtimeDirectory();
  FileIO::ensureDirectory(folder);
  const auto self = static_cast<int32_t>(::getpid());
  const std::string own = folder + "/server-" + std::to_string(self);
  const std::string other = folder + "/server-" + name;
  if (!FileIO::writeAtomically(own, content)) return 0;
  if (other != own && !FileIO::writeAtomically(other, content)) return 0;

  const auto servers = RuntimePresence::runningServers(folder);
  const auto decoded = RuntimePresence::decode(content);
  bool ownListed = false;
  for (const auto& server : servers) {
    fuzzing::require(server.pid > 1, "a listed server's id addresses more than one process");
    if (server.pid != self) continue;
    ownListed = true;
    if (decoded) {
      fuzzing::require(server.clientName == decoded->clientName && server.role == decoded->role,
                       "this process's marker is listed otherwise than it reads");
    }
  }
  fuzzing::require(ownListed, "the marker of a live process is not listed");
  if (decoded) {
    fuzzing::require(RuntimePresence::decode(RuntimePresence::encode(*decoded)) == decoded,
                     "a marker read back reads differently once written again");
  }
  fuzzing::require(Utf8Text::isValid(RuntimePresence::reloadSummary(servers)), "a reload's summary is not UTF-8");

  FileIO::remove(own);
  FileIO::remove(other);
  return 0;
}
