// Which argument values a workflow step keeps only as their length: what
// the user typed or ran, and every secret the audit line of the same call
// hides, judged by the audit's own test for secret names.
#pragma once

#include <string_view>

#include "mcp/types.h"

namespace nurlo::WorkflowStepSecrets {

// Whether a step keeps the argument only as its length: the content the
// audit hides ("text", "value", "command", "content", a Shortcut's "input",
// "stdin", "body") but a search's "query" and a "key", a script's "js", a
// value whose name reads as a secret, a "url" that carries credentials or a
// secret-named parameter, and an array or object holding any of these at
// any depth. Names are compared in any case.
bool hides(std::string_view name, const mcp::Value& value);

// Whether a URL carries what the audit keeps out of its line: credentials
// before its host (a user name alone too), or a query, fragment or path
// parameter whose name, percent-escapes read, reads as a secret
// (?token=, #access_token=, ;sessionid=).
bool urlHoldsSecret(std::string_view url);

}  // namespace nurlo::WorkflowStepSecrets
