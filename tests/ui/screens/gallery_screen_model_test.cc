// The Gallery section's publish control, cards, report dialog and block.
#include "ui/screens/gallery_screen_model.h"

#include <gtest/gtest.h>

#include "ui/mock/mock_agent_service.h"
#include "ui/mock/preview_samples.h"
#include "ui/recording_agent_service.h"
#include "ui/scripted_agent_service.h"

namespace nurlo::ui {
namespace {

using Strings = std::vector<std::string>;
using P = GalleryScreenModel::PublishControl;

// The creator id is built as "creator-" plus the name, so "Noor Halden" gets "creator-Noor
// Halden". Because id and name differ, a test can tell which of the two the model passed on.
kit::GalleryPost post(std::string id, std::string creator, std::string title) {
  return {std::move(id), "creator-" + creator, creator, std::move(title), "body", {}};
}

TEST(GalleryScreenModel, PublishControlFollowsAccountAndFlows) {
  struct Case {
    bool signedIn;
    size_t flows;
    P control;
  };
  // Signing in is decided before flows: two flows while signed out still give the hint, and signed
  // in without flows there is nothing to show. The menu needs both.
  for (const Case& c : {Case{false, 0, P::signInHint}, Case{false, 2, P::signInHint}, Case{true, 0, P::none},
                        Case{true, 2, P::menu}}) {
    // Each row gets its own service and model, so flows pushed for one row don't count in the
    // next.
    ScriptedAgentService service;
    if (c.signedIn) service.signedIn = kit::AccountSnapshot{"me", "Me", "me@example.com", {}};
    for (size_t i = 0; i < c.flows; ++i) service.workflowList.push_back(testFlow("f" + std::to_string(i), "Flow"));
    GalleryScreenModel model(service);
    EXPECT_EQ(model.publishControl(), c.control) << c.signedIn << " " << c.flows;
  }
  EXPECT_STREQ(GalleryScreenModel::kSignInHint, "Sign in on Account to publish one of your automations.");
}

TEST(GalleryScreenModel, PublishingTheSameFlowAgainCallsAgain) {
  ScriptedAgentService service;
  service.workflowList = {testFlow("f1", "One"), testFlow("f2", "Two")};
  GalleryScreenModel model(service);
  EXPECT_EQ(model.publishable().size(), 2u);
  // The same id twice must reach the service twice. The model neither drops the repeat nor
  // remembers what it has published.
  model.publish("f2");
  model.publish("f2");
  EXPECT_EQ(service.calls, (Strings{"publishWorkflowToGallery f2", "publishWorkflowToGallery f2"}));
}

TEST(GalleryScreenModel, ReportDialogReportsOnceOrNotAtAll) {
  ScriptedAgentService service;
  service.posts = {post("p1", "Noor Halden", "Focus Safari on the docs tab")};
  GalleryScreenModel model(service);
  EXPECT_EQ(GalleryScreenModel::reportTitle(service.posts[0]), "Report \u201cFocus Safari on the docs tab\u201d?");
  // An empty title keeps its quotation marks around nothing; no substitute text is put in.
  EXPECT_EQ(GalleryScreenModel::reportTitle(post("p2", "X", "")), "Report \u201c\u201d?");

  model.beginReport(service.posts[0]);
  ASSERT_TRUE(model.reportPost().has_value());
  model.closeReport();
  EXPECT_FALSE(model.reportPost().has_value());
  EXPECT_TRUE(service.calls.empty()) << "Cancel reports nothing";

  // Reporting needs a post chosen by beginReport and clears that choice, so the second report
  // below finds none and adds no call.
  model.beginReport(service.posts[0]);
  model.report(kit::GalleryReportReason::harassment);
  EXPECT_FALSE(model.reportPost().has_value());
  model.report(kit::GalleryReportReason::spam);  // the dialog is closed already
  EXPECT_EQ(service.calls, (Strings{"reportGalleryPost p1 harassment"}));
  EXPECT_EQ(model.posts().size(), 1u) << "a reported post stays";
}

TEST(GalleryScreenModel, BlockActsAtOnceOnTheCreator) {
  ScriptedAgentService service;
  service.posts = {post("p1", "Noor Halden", "Focus")};
  GalleryScreenModel model(service);
  EXPECT_EQ(GalleryScreenModel::blockTitle(service.posts[0]), "Block Noor Halden");
  // Blocking has no dialog step before it, and the service receives the creator's id, not the name
  // shown in the title.
  model.block(service.posts[0]);
  EXPECT_EQ(service.calls, (Strings{"blockGalleryCreator creator-Noor Halden"}));
}

TEST(GalleryScreenModel, OverThePreviewServiceBlockingHidesTheCreatorsPosts) {
  MockAgentService service(kit::AgentStatus::ready);
  GalleryScreenModel model(service);
  EXPECT_EQ(model.publishControl(), P::signInHint);
  ASSERT_EQ(model.posts().size(), 1u);
  // The same model is asked for its posts again after the block, so the list must follow the
  // service rather than a copy taken at construction.
  model.block(model.posts()[0]);
  EXPECT_TRUE(model.posts().empty());
}

}  // namespace
}  // namespace nurlo::ui
