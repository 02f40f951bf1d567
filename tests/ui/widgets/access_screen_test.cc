/*
 * Tests the Access tab as real widgets on a stage window, finding its parts by object name. The
 * first test reads a filled screen from the mock service in both colour schemes and saves a
 * picture of each. The second uses the scripted service, whose fields the test sets and whose
 * recorded calls it compares after clicking. Changes reach the open screen through publish() and
 * are read after settle().
 */
#include "ui/widgets/access_screen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "ui/mock/mock_agent_service.h"
#include "ui/mock/preview_samples.h"
#include "ui/scripted_agent_service.h"
#include "ui/widgets/permission_row.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/support/screenshot.h"
#include "ui/widgets/support/widget_lookup.h"
#include "ui/widgets/tab_stage.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {
namespace {

// Filters by visibility because findChildren() also returns hidden widgets. The result follows the
// order of the widget tree, which the tests compare with the order on screen.
template <typename T = QWidget>
QList<T*> shown(const QWidget& root, const char* name) {
  QList<T*> result;
  for (auto* each : root.findChildren<T*>(name))
    if (each->isVisible()) result << each;
  return result;
}

QString childText(const QWidget* root, const char* name) {
  auto* label = root->findChild<QLabel*>(name);
  return label != nullptr ? label->text() : "<none>";
}

TEST(AccessScreenWidget, PreviewShowsDiagramFoldersPermissionsAndCapabilities) {
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    MockAgentService service(kit::AgentStatus::acting);
    testing::TabStage stage(scheme, 860, 1500);
    auto& screen = stage.hold(new AccessScreen(service, PreviewSamples::home()));
    testing::settle();
    QStringList nodes;
    for (auto* node : shown(screen, "diagramNode")) nodes << node->accessibleName();
    EXPECT_EQ(nodes, (QStringList{"Your Mac", "Nurlo", "Apps", "Files", "System"}));

    const auto folders = shown(screen, "folderRow");
    // Must stop the test on failure, since folders[4] is read below.
    ASSERT_EQ(folders.size(), 5);
    EXPECT_EQ(childText(folders[0], "path"), "~");
    EXPECT_EQ(childText(folders[0], "protected"), "<none>");
    EXPECT_EQ(childText(folders[4], "path"), "~/Documents/tax");
    EXPECT_EQ(childText(folders[4], "caption"), "Never accessible. Protected by Nurlo.");
    EXPECT_EQ(childText(folders[4], "protected"), "Protected");

    EXPECT_EQ(shown<PermissionRow>(screen, "permissionRow").size(), 3);
    QStringList capabilities;
    for (auto* each : shown(screen, "capabilityRow"))
      capabilities << each->accessibleName() + ":" + childText(each, "availability");
    EXPECT_EQ(capabilities, (QStringList{"Click:Available", "Screenshot:Available", "Shell:Off"}));
    // Shell is the last capability and the only one that is off, so its label is the one to carry
    // the warning colour.
    auto* off = shown(screen, "capabilityRow").back()->findChild<TintLabel*>("availability");
    // The ink differs between light and dark, so the expected value is worked out for the scheme
    // of this round.
    EXPECT_EQ(off->color(), TintLabel::inkFor(SystemColor::orange, scheme == ColorScheme::dark));
    testing::saveScreenshot(stage.window, QString("access-%1").arg(testing::schemeSuffix(scheme)));
  }
}

TEST(AccessScreenWidget, ButtonsCallTheServiceAndRowsFollowPublications) {
  ScriptedAgentService service;
  kit::SystemPermission ax;
  ax.id = "ax";
  ax.name = "Accessibility";
  ax.isRequired = true;
  ax.state = kit::SystemPermission::State::denied;
  ax.settingsURL = "x-apple.systempreferences:x";
  // Set before the screen is built, so the permission row is there from the start without a
  // publication.
  service.permissionList = {ax};
  testing::TabStage stage(ColorScheme::light, 860, 900);
  auto& screen = stage.hold(new AccessScreen(service, "/home/u"));
  EXPECT_TRUE(shown(screen, "folderRow").isEmpty());
  EXPECT_TRUE(shown(screen, "capabilityRow").isEmpty());
  // The permission is denied and has a settings address, so both of its buttons can be pressed.
  // findChild() returns the first match, which is enough with one permission row.
  QTest::mouseClick(screen.findChild<QAbstractButton*>("continue"), Qt::LeftButton);
  QTest::mouseClick(screen.findChild<QAbstractButton*>("openSettings"), Qt::LeftButton);
  QTest::mouseClick(screen.findChild<QAbstractButton*>("openConfigFolder"), Qt::LeftButton);
  // The whole list is compared, so a click that called the service twice, or called something else
  // as well, would fail here.
  EXPECT_EQ(service.calls,
            (std::vector<std::string>{"requestSystemPermission ax", "openSystemSettings ax", "openConfigFolder"}));

  // The same path appears twice with different kinds and must give two rows, so rows cannot be
  // keyed by path alone. The first rule has no reason and gets the general caption; the second
  // shows its own text.
  service.folderList = {{"/home/u/Work", kit::FolderRule::Kind::allowed, false, std::nullopt},
                        {"/home/u/Work", kit::FolderRule::Kind::protected_, false, "Client files."}};
  service.publish();
  // Lets the screen finish its update first; the rows are looked up only afterwards, since the
  // update may replace widgets.
  testing::settle();
  const auto folders = shown(screen, "folderRow");
  ASSERT_EQ(folders.size(), 2);
  EXPECT_EQ(childText(folders[0], "caption"), "Allowed while AI is working");
  EXPECT_EQ(childText(folders[1], "caption"), "Client files.");
}

}  // namespace
}  // namespace nurlo::ui
