/*
 * Covers the three decisions behind typing into an address bar: which host a text stands for,
 * which field is the bar, and which texts may be typed as navigation. Host and refusal checks are
 * plain string tables. Recognition needs elements, so that test builds a scene from its table and
 * installs it as the platform before asking.
 */
#include "accessibility/address_bar.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accessibility/window_navigation.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace nurlo {
namespace {

using nlohmann::json;

TEST(AddressBar, ComparableHostDropsSchemeWwwAndPath) {
  struct Case {
    std::string text;
    std::string host;
  } cases[] = {
      {"example.com", "example.com"},
      {"HTTPS://WWW.Example.com/path?q=1", "example.com"},
      {"  http://www.example.com/  ", "example.com"},
      {"\texample.com:8080/x", "example.com:8080"},
      {"example.com?q=1", "example.com?q=1"},
      {"user@example.com/", "user@example.com"},
      {"https://http://x/", "x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(comparableHost(c.text), c.host) << c.text;
}

TEST(AddressBar, RecognisesBarsByTheirWordsInAnyCase) {
  auto clock = std::make_shared<VirtualClock>();
  json fields = json::array();
  const std::vector<std::pair<json, bool>> cases = {
      {{{"description", "Address and search bar"}}, true},
      {{{"identifier", "urlField"}}, true},
      {{{"placeholder", "Search or enter website name"}}, true},
      {{{"placeholder", "SEARCH OR ENTER address"}}, true},
      {{{"title", "Location Bar"}}, true},
      {{{"placeholder", "Search"}}, false},
      {{{"title", "Name"}, {"value", "https://example.com"}}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json field = cases[i].first;
    field["key"] = "f" + std::to_string(i);
    field["role"] = "AXTextField";
    // Rows are 30 apart and 24 high, so no two fields overlap; the last starts at 190, well inside
    // the 400-high window.
    field["frame"] = {10, 10 + 30 * static_cast<int>(i), 200, 24};
    fields.push_back(field);
  }
  json scene = {{"applications",
                 {{{"pid", 900}, {"windows", {{{"key", "w"}, {"frame", {0, 0, 400, 400}}, {"children", fields}}}}}}}};
  auto desktop = SimulatedDesktop::fromSceneText(scene.dump(), clock).value();
  ScopedPlatform scope(desktop);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(isAddressBar(desktop->element("f" + std::to_string(i))), cases[i].second)
        << cases[i].first.dump();
  // Fields f0 to f4 would all qualify; the first in child order is expected.
  auto found = findAddressBar(desktop->element("w"));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, desktop->element("f0"));
}

// "localhost:8080" has the same word-and-colon shape as "javascript:alert(1)", yet must pass, so a
// colon alone cannot decide. Blank space inside the text, a newline included, is refused, and so
// is an empty text.
TEST(AddressBar, NavigationTypesOnlyWebAddresses) {
  const std::vector<std::string> allowed = {"example.com", "https://example.com/a", "HTTP://example.com",
                                            "localhost:8080", "localhost:8080/path", "example.com/a?b=c#d"};
  for (const std::string& url : allowed) EXPECT_FALSE(refuseUnsafeNavigation(url)) << url;
  const std::vector<std::string> refused = {"javascript:alert(1)", "JAVASCRIPT:void(0)", "file:///etc/passwd",
                                            "data:text/html,<b>x</b>", "vbscript:x", "ftp://example.com/",
                                            "x-apple.systempreferences:com.apple.preference", "",
                                            "two words", "example.com\nrm"};
  for (const std::string& url : refused) {
    auto refusal = refuseUnsafeNavigation(url);
    // Stops the test here on a missing refusal, since the next line dereferences it.
    ASSERT_TRUE(refusal) << url;
    EXPECT_TRUE(refusal->starts_with("Refused: ")) << *refusal;
  }
}

}  // namespace
}  // namespace nurlo
