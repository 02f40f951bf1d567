// A question's file and its answer's file in the confirmation mailbox, as
// any process of the user, or a short write, may leave them: no bytes may
// crash the app's list of open questions or a worker's read of the answer;
// an open question has a canonical id and no answer beside it, and reads the
// same once written again; an answer read is one of the choices, and a
// choice submitted reads back as itself.
//
// The input up to the first NUL byte is the question's file; the rest, when
// there is a NUL, is its answer's file.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "confirmation/confirmation_choice.h"
#include "confirmation/confirmation_request.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "fuzz_environment.h"
#include "support/file_io.h"

using namespace nurlo;

namespace {

constexpr const char* kID = "0F8E2C4A-6B1D-4E3F-9A7C-5D2B1E0F3A4C";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace Mailbox = SharedConfirmationMailbox;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  FileIO::ensureDirectory(Mailbox::folder(), 0700);
  FileIO::remove(Mailbox::answerPath(kID));
  if (!FileIO::writeAtomically(Mailbox::requestPath(kID), std::string(input.substr(0, split)), 0600)) return 0;
  if (split != std::string_view::npos) {
    if (!FileIO::writeAtomically(Mailbox::answerPath(kID), std::string(input.substr(split + 1)), 0600)) return 0;
  }

  const auto answer = Mailbox::readAnswer(kID);
  if (answer) {
    fuzzing::require(confirmationChoiceFrom(toString(*answer)) == answer, "an answer read is no choice");
  }
  // Long before any expiry a file could name, so that only what is not a
  // question is left out.
  for (const ConfirmationRequest& open : Mailbox::pending(std::chrono::system_clock::time_point{})) {
    fuzzing::require(ConfirmationID::canonical(open.id) == open.id, "an open question has no canonical id");
    fuzzing::require(split == std::string_view::npos || open.id != kID, "a question with an answer is still open");
    const nlohmann::json written = open;
    fuzzing::require(nlohmann::json(written.get<ConfirmationRequest>()) == written,
                     "an open question reads differently once written again");
  }

  for (ConfirmationChoice choice : {ConfirmationChoice::allowOnce, ConfirmationChoice::deny}) {
    Mailbox::submit(kID, choice);
    fuzzing::require(Mailbox::readAnswer(kID) == choice, "a submitted answer does not read back");
  }
  Mailbox::finish(kID);
  return 0;
}
