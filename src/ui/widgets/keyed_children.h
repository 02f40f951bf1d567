// The children of one box layout kept by key, so a redraw after every
// publication of the service updates the views it already has instead of
// building new ones: what a view holds (focus, a half-typed draft, an
// expanded card) survives as long as its key is still shown.
#pragma once

#include <QBoxLayout>
#include <QWidget>
#include <map>
#include <vector>

namespace nurlo::ui {

template <typename Key, typename View>
class KeyedChildren {
 public:
  // The views occupy the layout from index `first` on; anything before it
  // (a field, a caption) is left alone.
  explicit KeyedChildren(QBoxLayout* layout, int first = 0) : layout_(layout), first_(first) {}

  // Makes the layout hold one view per key, in the keys' order: the view of
  // a key shown before is kept, a new key's view comes from `make(key)`,
  // and the views of keys no longer shown go. `present(view, index)` then
  // runs on every view. A dropped view may be the sender of the signal that
  // led here, so it is hidden now and deleted once control returns to the
  // event loop.
  template <typename Make, typename Present>
  void reconcile(const std::vector<Key>& wanted, Make make, Present present) {
    std::vector<Key> keys;
    std::map<Key, View*> next;
    for (const Key& key : wanted) {
      if (next.contains(key)) continue;  // a repeated key is shown once
      keys.push_back(key);
      auto found = views_.find(key);
      if (found != views_.end()) {
        next.emplace(key, found->second);
        views_.erase(found);
      } else {
        next.emplace(key, make(key));
      }
    }
    for (auto& [key, view] : views_) {
      layout_->removeWidget(view);
      view->hide();
      view->deleteLater();
    }
    views_ = std::move(next);
    int index = first_;
    for (const Key& key : keys) {
      View* view = views_.at(key);
      if (layout_->indexOf(view) != index) {
        layout_->removeWidget(view);
        layout_->insertWidget(index, view);
      }
      present(*view, index - first_);
      view->show();
      ++index;
    }
  }

  View* find(const Key& key) const {
    auto found = views_.find(key);
    return found == views_.end() ? nullptr : found->second;
  }
  bool empty() const { return views_.empty(); }

 private:
  QBoxLayout* layout_;
  int first_;
  std::map<Key, View*> views_;
};

}  // namespace nurlo::ui
