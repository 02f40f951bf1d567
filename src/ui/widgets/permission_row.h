// One row of the list of system permissions: what it is for, whether it is
// granted, what is lost without it, and the two ways to fix it.
#pragma once

#include <QWidget>
#include <functional>

#include "kit/system_permission.h"
#include "ui/components/permission_row_model.h"

namespace nurlo::ui {

class PermissionRow : public QWidget {
 public:
  PermissionRow(kit::SystemPermission permission, std::function<void()> request = {},
                std::function<void()> openSettings = {}, QWidget* parent = nullptr);

  const PermissionRowModel& model() const { return model_; }

 private:
  PermissionRowModel model_;
};

}  // namespace nurlo::ui
