// The two policy switches the user may flip in the application while servers
// run. Each process re-reads them from the configuration file whenever its
// modification date changes; a set environment variable wins in its process.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "config/server_config.h"

namespace nurlo {

// Whether cookie banners are accepted after a navigation.
// QORVEL_AUTO_ACCEPT_COOKIES; "policy"."auto_accept_cookies"; true by default.
namespace AutoAcceptCookiesPreference {

bool isEnabled();
// Sets the switch in activeConfig and in the configuration file.
void setEnabled(bool enabled);
// The variable's verdict: none when it is absent or empty.
std::optional<bool> environmentFlag(const Environment& environment);
// The file's bytes with the key set under "policy", everything else kept; or
// why the file cannot take it. Touches no file.
std::expected<std::string, std::string> merging(bool enabled, const std::optional<std::string>& fileData);

}  // namespace AutoAcceptCookiesPreference

// Whether read_text packs its output compactly.
// QORVEL_COMPACT_READ_TEXT; "policy"."compact_read_text"; false by default.
namespace CompactReadTextPreference {

bool isEnabled();
void setEnabled(bool enabled);
std::optional<bool> environmentFlag(const Environment& environment);
std::expected<std::string, std::string> merging(bool enabled, const std::optional<std::string>& fileData);

}  // namespace CompactReadTextPreference

}  // namespace nurlo
