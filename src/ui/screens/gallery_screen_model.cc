#include "ui/screens/gallery_screen_model.h"

#include "ui/screens/flows_screen_model.h"

namespace nurlo::ui {

void GalleryScreenModel::changed() const {
  if (onChange) onChange();
}

GalleryScreenModel::PublishControl GalleryScreenModel::publishControl() const {
  if (!service_.account()) return PublishControl::signInHint;
  return service_.workflows().empty() ? PublishControl::none : PublishControl::menu;
}

std::string GalleryScreenModel::reportTitle(const kit::GalleryPost& post) {
  return "Report \u201c" + FlowsScreenModel::shownName(post.title) + "\u201d?";
}

void GalleryScreenModel::beginReport(const kit::GalleryPost& post) {
  reportPost_ = post;
  changed();
}

void GalleryScreenModel::report(kit::GalleryReportReason reason) {
  if (!reportPost_) return;
  const std::string id = reportPost_->id;
  reportPost_.reset();
  changed();
  service_.reportGalleryPost(id, reason);
}

void GalleryScreenModel::closeReport() {
  if (!reportPost_) return;
  reportPost_.reset();
  changed();
}

}  // namespace nurlo::ui
