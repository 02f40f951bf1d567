// The file tools: list, search, read, write, copy, move, create folders,
// trash and describe files. Every path passes the path policy first; each
// operation answers with one text, refusals and failures included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "security/judged_places.h"
#include "support/tool_text.h"

namespace nurlo::FileTools {

inline constexpr size_t kListedEntries = 500;
inline constexpr size_t kSearchMatches = 100;
inline constexpr int64_t kLargestRead = 200'000;

// What policy judged a call by. A call that reads a file's content or
// changes anything reaches a hidden place of the home folder (one no allowed
// path opens) only at one of the places, and is refused elsewhere; a copy or
// move carries what crosses the home folder's hidden places only when judged
// as one that does, and is refused, with nothing carried, when it meets such
// an entry otherwise.
using JudgedPlaces = nurlo::JudgedPlaces;

ToolText filesList(const std::string& path);
ToolText filesSearch(const std::string& path, const std::string& query);
// Shows between 1 and 200,000 bytes whatever maxBytes asks for.
ToolText filesRead(const std::string& path, int64_t maxBytes, const JudgedPlaces& judged = {});
ToolText filesWrite(const std::string& path, const std::string& content, bool overwrite,
                    const JudgedPlaces& judged = {});
// Copy, move and trash act on a symbolic link itself, never on what it
// points to.
ToolText filesCopy(const std::string& from, const std::string& to, const JudgedPlaces& judged = {});
ToolText filesMove(const std::string& from, const std::string& to, const JudgedPlaces& judged = {});
ToolText filesCreateDirectory(const std::string& path, const JudgedPlaces& judged = {});
ToolText filesTrash(const std::string& path, const JudgedPlaces& judged = {});
ToolText filesMetadata(const std::string& path);

// Judged on the first 800 bytes: any NUL byte, or more than one eighth
// control bytes (tab, line feed, vertical tab, form feed and carriage return
// are text).
bool isProbablyBinary(std::string_view bytes);

// The platform's name for the kind of item a stat mode describes
// (NSFileTypeRegular, NSFileTypeDirectory, …).
std::string fileTypeName(unsigned mode);

}  // namespace nurlo::FileTools
