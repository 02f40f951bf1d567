/*
 * Works out which windows lie over which by asking the display for its window tree. Both public
 * functions first climb from a window to the child of the root that holds it, since the root's
 * children share one stack, then look that child up among them. topDown() walks that list
 * backwards, while covered() compares rectangles with those that come later in it. The answers
 * come from separate requests, so the code allows for a window that vanishes in between.
 */
#include "platform/x_window_stacking.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "support/xcb_library.h"

namespace nurlo::XWindowStacking {

namespace {

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> own(Reply* reply) {
  return Owned<Reply>(reply, &std::free);
}

struct Tree {
  uint32_t root = 0;
  uint32_t parent = 0;
  std::vector<uint32_t> children;  // from the bottom of the stack up
};

std::optional<Tree> tree(const XcbLibrary& xcb, xcb_connection_t* connection, uint32_t window) {
  auto reply = own(xcb.query_tree_reply(connection, xcb.query_tree(connection, window), nullptr));
  if (!reply) return std::nullopt;
  // The children point into the reply, so they are copied before it is freed on return.
  const xcb_window_t* children = xcb.query_tree_children(reply.get());
  return Tree{reply->root, reply->parent,
              std::vector<uint32_t>(children, children + xcb.query_tree_children_length(reply.get()))};
}

// The root and the child of the root that holds the window.
std::optional<std::pair<uint32_t, uint32_t>> topLevel(const XcbLibrary& xcb, xcb_connection_t* connection,
                                                      uint32_t window) {
  // A window nested deeper than this is no window of ours.
  for (int depth = 0; depth < 64; ++depth) {
    auto found = tree(xcb, connection, window);
    if (!found) return std::nullopt;
    // Climbing stops just below the root. The root itself has parent 0 and comes back as its own
    // top level, which its list of children does not contain, so neither caller finds it.
    if (found->parent == found->root || found->parent == 0) return std::make_pair(found->root, window);
    window = found->parent;
  }
  return std::nullopt;
}

struct Box {
  int left, top, right, bottom;
  // Boxes that do not meet give a negative side, clamped to 0 so that two negatives cannot
  // multiply into an area; the product is widened first so it does not overflow an int.
  long long area() const { return static_cast<long long>(std::max(0, right - left)) * std::max(0, bottom - top); }
  Box meet(const Box& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
  }
  bool holds(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
  // Over its middle or over half of it or more: a panel along the screen's
  // edge that a tall window reaches under hides neither.
  bool hides(const Box& other) const {
    // For a window 100 by 100 at the origin, a box over its left 50 columns misses the middle, as
    // right edges are exclusive, but counts by area: 2 * 5000 >= 10000.
    return holds((other.left + other.right) / 2, (other.top + other.bottom) / 2) || 2 * meet(other).area() >= other.area();
  }
};

std::optional<Box> box(const XcbLibrary& xcb, xcb_connection_t* connection, xcb_get_geometry_cookie_t cookie) {
  auto reply = own(xcb.get_geometry_reply(connection, cookie, nullptr));
  if (!reply) return std::nullopt;
  const int border = reply->border_width;
  // The position is the border's outer corner while the size leaves the border out: x 10, width
  // 100 and border 2 end at 114.
  return Box{reply->x, reply->y, reply->x + reply->width + 2 * border, reply->y + reply->height + 2 * border};
}

}  // namespace

std::vector<uint32_t> topDown(xcb_connection_t* connection, const std::vector<uint32_t>& windows) {
  const auto& xcb = XcbLibrary::shared();
  if (!xcb || !connection) return {};
  std::vector<std::pair<uint32_t, uint32_t>> placed;  // (top level, window)
  uint32_t root = 0;
  for (uint32_t window : windows) {
    if (auto top = topLevel(*xcb, connection, window)) {
      root = top->first;
      placed.emplace_back(top->second, window);
    }
  }
  if (placed.empty()) return {};
  auto stack = tree(*xcb, connection, root);
  if (!stack) return {};
  std::vector<uint32_t> order;
  // Children come bottom first, hence the backward walk; windows under one top level keep the
  // order they were given in.
  for (auto level = stack->children.rbegin(); level != stack->children.rend(); ++level) {
    for (const auto& [top, window] : placed) {
      if (top == *level) order.push_back(window);
    }
  }
  return order;
}

bool covered(xcb_connection_t* connection, uint32_t window) {
  const auto& xcb = XcbLibrary::shared();
  if (!xcb || !connection) return false;
  auto top = topLevel(*xcb, connection, window);
  if (!top) return false;
  auto stack = tree(*xcb, connection, top->first);
  if (!stack) return false;
  auto at = std::ranges::find(stack->children, top->second);
  if (at == stack->children.end()) return false;
  auto mine = box(*xcb, connection, xcb->get_geometry(connection, top->second));
  if (!mine) return false;
  // Every question at once, then the answers: one round trip, not two for
  // each window above.
  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<Asked> asked;
  for (auto above = at + 1; above != stack->children.end(); ++above) {
    asked.push_back({xcb->get_window_attributes(connection, *above), xcb->get_geometry(connection, *above)});
  }
  bool found = false;
  // Every answer is read, so none is left waiting on the connection.
  for (const auto& question : asked) {
    auto attributes = own(xcb->get_window_attributes_reply(connection, question.attributes, nullptr));
    auto area = box(*xcb, connection, question.geometry);
    if (!attributes || !area) continue;
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect ||
        attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
      continue;
    }
    // Each window is judged alone: two that each hide a third, off the middle, do not add up.
    found = found || area->hides(*mine);
  }
  return found;
}

}  // namespace nurlo::XWindowStacking
