// The layout of registry.json: a compact array of account objects in the
// order of registration, bytes in base64, dates in seconds since 2001.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "community/account_record.h"

namespace nurlo::AccountRegistryFile {

// None when any object lacks one of the six keys, has a value of another type,
// or carries bytes that are not base64: one bad record makes the whole file
// unreadable.
std::optional<std::vector<AccountRecord>> decode(const std::string& bytes);

std::string encode(const std::vector<AccountRecord>& records);

}  // namespace nurlo::AccountRegistryFile
