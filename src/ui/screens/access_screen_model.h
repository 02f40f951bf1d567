// What the Access tab says, apart from drawing: the rows of the folder
// rules and of the capabilities that matter most. The permission rows are
// the kit's own (PermissionRowModel). Everything is read afresh from the
// service; the screen keeps no state.
#pragma once

#include <string>
#include <vector>

#include "kit/agent_service.h"
#include "ui/design/system_color.h"

namespace nurlo::ui {

class AccessScreenModel {
 public:
  static constexpr const char* kTitle = "AI access";
  static constexpr const char* kSubtitle = "What an assistant can reach on this Mac. You can always stop it.";
  static constexpr const char* kFilesTitle = "Files";
  static constexpr const char* kSystemTitle = "System";
  static constexpr const char* kCapabilitiesTitle = "What AI can do";
  static constexpr const char* kCapabilitiesCaption =
      "Keyboard, screen and shell stay gated. High-risk tools always ask.";
  static constexpr const char* kOpenConfigFolder = "Open config folder";

  struct DiagramNode {
    std::string title;
    std::string symbol;
    bool accent = false;
  };

  struct FolderRow {
    std::string id;
    std::string symbol;  // "lock.shield.fill" or "folder"
    Tint symbolTint;
    std::string path;     // with the home folder as "~"
    std::string caption;  // the reason, or what the rule means
    bool isProtected = false;  // shows "Protected" in orange
    bool operator==(const FolderRow&) const = default;
  };

  struct CapabilityRow {
    std::string name;
    std::string word;  // "Available" or "Off"
    Tint wordTint;
    bool operator==(const CapabilityRow&) const = default;
  };

  // `home` is the user's home folder, shown as "~" in paths.
  AccessScreenModel(kit::AgentService& service, std::string home) : service_(service), home_(std::move(home)) {}

  // "Your Mac" › "Nurlo" › "Apps", "Files", "System".
  static const std::vector<DiagramNode>& diagramSources();
  static const std::vector<DiagramNode>& diagramTargets();

  std::vector<FolderRow> folderRows() const;
  std::vector<kit::SystemPermission> permissions() const { return service_.systemPermissions(); }
  // Every high-risk tool, and the tools named exactly "Screenshot", "Shell"
  // or "Click", in the service's order.
  std::vector<CapabilityRow> capabilityRows() const;

  void requestPermission(const kit::SystemPermission& permission) { service_.requestSystemPermission(permission); }
  void openSettings(const kit::SystemPermission& permission) { service_.openSystemSettings(permission); }
  void openConfigFolder() { service_.openConfigFolder(); }

 private:
  kit::AgentService& service_;
  std::string home_;
};

}  // namespace nurlo::ui
