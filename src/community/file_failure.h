// A file of the account or gallery folder that could not be written; the
// message names the file and is shown to the user as it is.
#pragma once

#include <string>

namespace nurlo {

struct FileFailure {
  std::string message;

  bool operator==(const FileFailure&) const = default;
};

}  // namespace nurlo
