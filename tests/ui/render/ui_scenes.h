// Every screen and surface the application shows, built over the preview
// service ready to be drawn or measured, in the windows the application
// makes (AppUI's main and onboarding windows, the main window's own sheets,
// the alert presenter's box) and in its appearance: the main window on each
// tab, the chat over Live, the sheets, each sample confirmation card and
// every onboarding step. The render program draws them; the layout test
// checks where their text lands.
#pragma once

#include <QPalette>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/agent_status.h"
#include "ui/design/deck_theme.h"

namespace nurlo::ui::scenes {

// The texts a scene is filled with: the preview's own, or long real-world
// ones (a 120-character path, a 300-character summary, a long client name).
enum class Texts { preview, long_ };

struct Variant {
  kit::AgentStatus status = kit::AgentStatus::ready;
  ColorScheme scheme = ColorScheme::light;
  QSize window;  // the main window's size; unused by scenes that size themselves
  Texts texts = Texts::preview;

  // "<status>-<light|dark>-<width>x<height>[-long]"
  QString suffix(bool withWindow, bool withStatus) const;
};

// A built scene: owns its service and windows; `subject` is what is drawn
// and checked (the main window, a sheet, an alert or the onboarding). While
// it lives the application has the variant's appearance, as the application
// takes the desktop's.
class Staged {
 public:
  explicit Staged(ColorScheme scheme);
  virtual ~Staged();
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;

  QWidget* subject = nullptr;

 private:
  QPalette previous_;
};

struct Scene {
  std::string name;
  bool bySize;    // drawn at the main window's default and minimum size
  bool byStatus;  // looks different in each agent status
  std::function<std::unique_ptr<Staged>(const Variant&)> build;
};

const std::vector<Scene>& all();

// The sizes of the main window drawn: its default and its minimum.
std::vector<QSize> windowSizes();
// Every agent status the preview service offers.
std::vector<kit::AgentStatus> statuses();

// The variants a scene is drawn in, over the given statuses; a scene that
// looks the same in every status only when ready is among them.
std::vector<Variant> variantsOf(const Scene& scene, const std::vector<kit::AgentStatus>& statuses);

// Delivers the service's announcements and lets Qt lay out.
void settle();

}  // namespace nurlo::ui::scenes
