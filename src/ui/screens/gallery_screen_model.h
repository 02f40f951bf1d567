// What the Gallery section shows and does, apart from drawing: the publish
// control, the post cards with their Report and Block buttons, the report
// dialog and the shared community error. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/agent_service.h"

namespace nurlo::ui {

class GalleryScreenModel {
 public:
  static constexpr const char* kTitle = "Gallery";
  static constexpr const char* kIntro =
      "Automations people have published. Report anything that should not be here. Block a creator to hide their "
      "posts on this Mac.";
  static constexpr const char* kSignInHint = "Sign in on Account to publish one of your automations.";
  static constexpr const char* kPublishTitle = "Publish an automation";
  static constexpr const char* kReportMessage =
      "The report is stored on this Mac. The post stays visible until you also block the creator.";

  // Signed out: the hint; signed in: the menu of saved flows, or nothing
  // when there is none.
  enum class PublishControl { signInHint, menu, none };

  explicit GalleryScreenModel(kit::AgentService& service) : service_(service) {}

  // Told when the report dialog opened or closed.
  std::function<void()> onChange;

  std::optional<std::string> errorLine() const { return service_.lastCommunityError(); }
  PublishControl publishControl() const;
  // The menu's items: every saved flow, published or not, in the service's
  // order.
  std::vector<kit::WorkflowSnapshot> publishable() const { return service_.workflows(); }
  void publish(const std::string& workflowId) { service_.publishWorkflowToGallery(workflowId); }

  std::vector<kit::GalleryPost> posts() const { return service_.galleryPosts(); }
  static std::string blockTitle(const kit::GalleryPost& post) { return "Block " + post.creatorName; }
  // At once, without confirmation.
  void block(const kit::GalleryPost& post) { service_.blockGalleryCreator(post.creatorID); }

  // ---- the report dialog
  const std::optional<kit::GalleryPost>& reportPost() const { return reportPost_; }
  static std::string reportTitle(const kit::GalleryPost& post);
  void beginReport(const kit::GalleryPost& post);
  // Reports the open dialog's post once and closes the dialog.
  void report(kit::GalleryReportReason reason);
  // Cancel, Escape or any other way the dialog closes.
  void closeReport();

 private:
  void changed() const;

  kit::AgentService& service_;
  std::optional<kit::GalleryPost> reportPost_;
};

}  // namespace nurlo::ui
