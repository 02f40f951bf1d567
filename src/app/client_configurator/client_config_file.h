// Reading, backing up and replacing a configuration file a client owns. The
// file is the user's: what cannot be read is refused rather than treated as
// empty, a backup never overwrites an earlier one, and a replacement is
// atomic and keeps the file's mode.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/client_configurator/config_error.h"
#include "app/client_configurator/toml_nesting.h"

namespace nurlo::ClientConfigFile {

struct Contents {
  std::string bytes;
  mode_t mode = 0600;
  bool operator==(const Contents&) const = default;
};

// None when the file does not exist; an error ("<path> could not be read,
// so it was left unchanged.") when it exists and cannot be read.
std::expected<std::optional<Contents>, ConfigError> read(const std::string& path);

// "<path> could not be read, so it was left unchanged."
ConfigError unreadable(const std::string& path);
// "<path> is not valid JSON, so it was left unchanged."
ConfigError notJSON(const std::string& path);
// "<path> nests more than 128 levels deep, so it was left unchanged."
ConfigError tooDeep(const std::string& path);

// How deep a client's file, JSON or TOML, may nest to be read at all: deeper
// than any configuration a person writes, shallow enough for the copies,
// walks and writers that recurse once per level, on any thread.
inline constexpr std::size_t kDeepestNesting = TomlNesting::kDeepest;

// The JSON value of a client's file, read as nlohmann's parser reads it, or
// why it was not: notJSON, or tooDeep when its arrays and objects nest past
// kDeepestNesting, which is told before anything is parsed.
std::expected<nlohmann::json, ConfigError> parseJSON(const std::string& path, std::string_view bytes);

// Copies `contents` (as read) beside the file as "<name>.backup-<secs>", or
// with "-2", "-3" … when that name is taken; the copy keeps the mode.
std::expected<std::string, ConfigError> backUp(const std::string& path, const Contents& contents,
                                               long long unixSeconds);

// Writes `bytes` to a temporary file beside `path` and renames it over the
// file, after creating missing folders (private to the user). A symbolic
// link is followed: its target is replaced, in its own folder. When
// `stillCurrent` is given and answers false just before the rename, nothing
// is replaced and the result is false. The error is the system's reason.
std::expected<bool, std::string> replace(const std::string& path, const std::string& bytes, mode_t mode,
                                         const std::function<bool()>& stillCurrent = {});

}  // namespace nurlo::ClientConfigFile
