// The Gallery section of the More sheet: the published automations as
// cards with "Report…" and "Block <creator>", the control that publishes
// one of the user's flows, and the community error in red. The report
// dialog is a window-modal dialog. Paints GalleryScreenModel; redraws
// whenever the service announces a change.
#pragma once

#include <QWidget>

#include "kit/agent_service.h"
#include "ui/screens/gallery_screen_model.h"

class QMessageBox;
class QVBoxLayout;

namespace nurlo::ui {

class TintLabel;

class GalleryScreen : public QWidget {
 public:
  explicit GalleryScreen(kit::AgentService& service, QWidget* parent = nullptr);
  ~GalleryScreen() override;

  const GalleryScreenModel& model() const { return model_; }

 private:
  void refresh();
  QWidget* publishControl();
  QWidget* card(const kit::GalleryPost& post);
  void showReportDialog(const kit::GalleryPost& post);

  kit::AgentService& service_;
  GalleryScreenModel model_;
  kit::AgentService::Token subscription_ = 0;

  QVBoxLayout* column_ = nullptr;
  TintLabel* error_ = nullptr;
  int fixedCount_ = 0;  // the title, intro and error line before the rebuilt part
  QMessageBox* report_ = nullptr;
};

}  // namespace nurlo::ui
