// Application identity: the keys under which policy knows an application.
#pragma once

#include <set>
#include <string>

namespace nurlo::AppIdentity {

// Password managers, keychains, messages, mail and banking: protected whatever
// the configuration says.
const std::set<std::string>& defaultProtectedKeys();

}  // namespace nurlo::AppIdentity
