// Whether the user is pushing back ("you didn't do it") and whether a reply
// of the assistant's model looks unfinished: it echoes the request, reports
// a failure, or claims an action no server tool made. Plain text rules with
// fixed word lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nurlo::ReplyChecks {

bool isPushback(std::string_view text);

// Lower-cased letters only.
std::string normalize(std::string_view text);

bool looksLikeEcho(std::string_view request, std::string_view reply);

bool needsAction(std::string_view request);

// `tools` are the server tools called while the model produced the reply.
bool looksUnfinished(std::string_view request, std::string_view reply, const std::vector<std::string>& tools);

}  // namespace nurlo::ReplyChecks
