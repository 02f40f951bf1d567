#include "system/process_runner.h"

namespace nurlo {

ProcessOutput runProcess(const std::string&, const std::vector<std::string>&, const std::optional<std::string>&,
                         double) {
  return {"process runner not available", 127};
}

}  // namespace nurlo
