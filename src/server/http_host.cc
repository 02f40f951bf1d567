#include "server/http_host.h"

#include <stdexcept>

namespace nurlo {

void runHTTPHost(const ServerConfig&) { throw std::runtime_error("the HTTP transport is not available in this build"); }

}  // namespace nurlo
