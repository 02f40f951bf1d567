// Atomic whole-file writes of contents made while they are written, as
// FileIO::writeAtomically writes a text already made.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace nurlo::FileIO {

// `produce` hands the contents to its `put` piece by piece, and answers
// false to leave the file as it was. Small pieces are gathered before they
// are written.
using PieceSink = std::function<void(std::string_view)>;
bool writeAtomicallyInPieces(const std::string& path, const std::function<bool(const PieceSink& put)>& produce,
                             mode_t mode = 0600);

}  // namespace nurlo::FileIO
