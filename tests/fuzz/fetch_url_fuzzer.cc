// A URL as a client gives fetch_url, the Location of each redirect it meets,
// and the addresses a resolver answers for their hosts, through the parser,
// the resolution of a redirect and the vetting a fetch makes of each hop: no
// text may crash them; a hop passes only with a public address of an http or
// https URL that has a host and no credentials; a redirect to an absolute URL
// goes to that URL's host, never the page's; and an address the vetting
// cannot read counts as local, as does a private IPv4 address in any of its
// IPv6 forms.
//
// The input is lines of text up to the first NUL byte: the URL, then each
// Location in turn. After the NUL, each line is an address the resolver
// answers for every host.
#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_environment.h"
#include "system/address_vetting.h"
#include "system/page_fetcher.h"
#include "system/web_url.h"

using namespace nurlo;

namespace {

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool isIPv4(const std::string& text) {
  std::array<uint8_t, 4> bytes{};
  return inet_pton(AF_INET, text.c_str(), bytes.data()) == 1;
}

bool isIP(const std::string& text) {
  std::array<uint8_t, 16> bytes{};
  return isIPv4(text) || inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1;
}

void checkAddress(const std::string& address) {
  const bool local = AddressVetting::isPrivateOrLocalAddress(address);
  if (address.find('%') == std::string::npos && !isIP(address)) {
    fuzzing::require(local, "an address the vetting cannot read passed as public");
  }
  if (isIPv4(address) && local) {
    for (const std::string& carried : {"::ffff:" + address, "::" + address, "64:ff9b::" + address}) {
      fuzzing::require(AddressVetting::isPrivateOrLocalAddress(carried),
                       "a private IPv4 address passed as public inside an IPv6 one");
    }
  }
}

void checkVetting(const std::optional<WebUrl>& url, const std::vector<std::string>& addresses) {
  auto vetting = PageFetcher::rejectionReason(
      url, [&](const std::string&) -> std::expected<std::vector<std::string>, std::string> { return addresses; });
  if (vetting.refusal || vetting.failure) return;
  fuzzing::require(url.has_value(), "a URL that did not parse was let through");
  std::string scheme = url->scheme().value_or("");
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  fuzzing::require(scheme == "http" || scheme == "https", "a hop without an http or https scheme passed");
  fuzzing::require(!url->hasUserInfo(), "a hop with credentials passed");
  fuzzing::require(!url->host().empty(), "a hop without a host passed");
  fuzzing::require(!vetting.addresses.empty(), "a hop passed with no address to reach");
  for (const std::string& address : vetting.addresses) {
    fuzzing::require(!AddressVetting::isPrivateOrLocalAddress(address), "a hop passed with a local address");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::vector<std::string> hops = linesOf(input.substr(0, split));
  const std::vector<std::string> addresses =
      split == std::string_view::npos ? std::vector<std::string>{} : linesOf(input.substr(split + 1));
  for (const std::string& address : addresses) checkAddress(address);
  if (hops.empty()) return 0;

  std::optional<WebUrl> url = WebUrl::parse(hops[0]);
  checkVetting(url, addresses);
  for (size_t i = 1; i < hops.size() && url; ++i) {
    std::optional<WebUrl> next = url->resolve(hops[i]);
    if (next) {
      (void)next->port();
      (void)next->hostHeader();
      if (url->scheme()) fuzzing::require(next->scheme().has_value(), "a redirect lost its scheme");
      auto reference = WebUrl::parse(hops[i]);
      if (reference && reference->scheme()) {
        fuzzing::require(next->host() == reference->host(), "a redirect to an absolute URL went to another host");
      }
    }
    checkVetting(next, addresses);
    url = std::move(next);
  }
  return 0;
}
