// The workflow folder's files as a person or another program may have left
// them: a saved document, a pending capture, a run log or a last result.
// Whatever decodes must encode again, and decode again to an equal value, so
// that nothing the store reads is changed by writing it back.
//
// The first byte chooses the kind of file; the rest is its bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_environment.h"
#include "workflow/workflow_files.h"

using namespace nurlo;

namespace {

template <typename Value, typename Encode, typename Decode>
void roundTrip(const Value& decoded, Encode encode, Decode decode) {
  const std::optional<std::string> written = encode(decoded);
  fuzzing::require(written.has_value(), "a decoded file does not encode");
  const auto again = decode(*written);
  fuzzing::require(again.has_value(), "an encoded file does not decode");
  fuzzing::require(*again == decoded, "a file read, written and read again changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
    case 1:
      if (auto document = WorkflowFiles::decodeDocument(bytes)) {
        const auto encode = data[0] % 4 == 0 ? WorkflowFiles::encodeSaved : WorkflowFiles::encodePending;
        roundTrip(*document, encode, WorkflowFiles::decodeDocument);
      }
      break;
    case 2:
      if (auto runs = WorkflowFiles::decodeRuns(bytes)) {
        roundTrip(*runs, WorkflowFiles::encodeRuns, WorkflowFiles::decodeRuns);
      }
      break;
    default:
      if (auto result = WorkflowFiles::decodeResult(bytes)) {
        roundTrip(*result, WorkflowFiles::encodeResult, WorkflowFiles::decodeResult);
      }
      break;
  }
  return 0;
}
