// One tool call as policy sees it: the tool's profile, what the call acts on,
// and the grant it may be covered by. (The digest of the whole call is taken
// only when a confirmation asks for it: PolicyEngine::fingerprint.)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mcp/types.h"
#include "security/app_identity.h"
#include "security/hidden_place_crossing.h"
#include "security/tool_profiles.h"

namespace nurlo {

struct ActionContext {
  std::string tool;
  ToolProfile profile;
  std::optional<mcp::Value> arguments;
  // What the tool acts on: an element's or window's own application when the
  // call names one, else the named or frontmost application.
  std::optional<AppIdentity> targetApp;
  // The first path argument, canonical.
  std::optional<std::string> targetPath;
  bool usesCoordinates = false;
  bool isSecureField = false;
  std::string grantToken;
  bool grantable = false;

  // The application an "app" argument names when it is not the target: policy
  // judges it too, so naming a harmless application can't lower a decision.
  std::optional<AppIdentity> namedApp;
  // Every path argument, canonical, in argument order (copy, move and rename
  // touch two); targetPath is the first.
  std::vector<std::string> targetPaths;
  // Every place the path arguments name, canonical: where each leads, and
  // the item itself when a link stands at its last step (copy, move and
  // trash carry the link, not what it leads to). The tool may reach a hidden
  // place of the home folder only at one of these.
  std::vector<std::string> namedPlaces;
  // The paths live on a volume that compares names without regard to case.
  bool caselessPaths = false;
  // How a copy or move would carry what it holds across the edge of the home
  // folder's hidden places, as far as a look at it before judging tells.
  HiddenCrossing carried = HiddenCrossing::none;
  // The caller chose the call after reading outside text (a window's, a web
  // page's) that may have been written to steer it.
  bool afterOutsideText = false;

  bool operator==(const ActionContext&) const = default;
};

}  // namespace nurlo
