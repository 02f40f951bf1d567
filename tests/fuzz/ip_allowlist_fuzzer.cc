// A peer's address and the entries of an IP allow-list, as the HTTP host
// compares them when a connection is accepted: no text may crash the check,
// an empty list admits everyone, and a peer that is an address is admitted by
// an entry naming it, alone or as a network of one or of all addresses.
//
// The input's first line is the peer; each further line is an entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_environment.h"
#include "server/http_access_control.h"

using namespace nurlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\n');
  const std::string peer(input.substr(0, end));
  std::vector<std::string> entries;
  for (size_t at = end; at != std::string_view::npos && at < input.size();) {
    size_t next = input.find('\n', at + 1);
    entries.emplace_back(input.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
    at = next;
  }

  (void)HTTPAccessControl::addressMatchesAllowlist(peer, entries);
  fuzzing::require(HTTPAccessControl::addressMatchesAllowlist(peer, {}), "an empty allow-list refused a peer");
  auto bytes = HTTPAccessControl::addressBytes(peer);
  if (!bytes || peer.find('/') != std::string::npos) return 0;
  const std::string bits = bytes->size() == 4 ? "32" : "128";
  for (const std::string& own : {peer, peer + "/" + bits, peer + "/0"}) {
    std::vector<std::string> with = entries;
    with.push_back(own);
    fuzzing::require(HTTPAccessControl::addressMatchesAllowlist(peer, with), "an entry naming the peer refused it");
  }
  return 0;
}
