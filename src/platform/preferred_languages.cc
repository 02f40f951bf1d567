/*
 * Builds the language list from environment variables, dropping duplicates and locales that name
 * no language. LANGUAGE may hold several entries; the other variables are read only when it yields
 * no tag.
 */
#include "platform/preferred_languages.h"

#include <algorithm>
#include <cstdlib>

namespace nurlo {

namespace {

// "de_DE.UTF-8@euro" → "de-DE"; the C and POSIX locales name no language.
std::string tagOf(std::string locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::replace(locale.begin(), locale.end(), '_', '-');
  return locale;
}

}  // namespace

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> tags;
  auto add = [&tags](const std::string& locale) {
    std::string tag = tagOf(locale);
    if (!tag.empty() && std::ranges::find(tags, tag) == tags.end()) tags.push_back(tag);
  };
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string rest = list;
    // Each turn adds the part before the first colon and cuts it off, so "de_DE:en:de_DE" gives
    // "de-DE" and "en".
    for (size_t colon; (colon = rest.find(':')) != std::string::npos; rest.erase(0, colon + 1)) add(rest.substr(0, colon));
    add(rest);
  }
  if (tags.empty()) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      // The first variable that is set and not empty decides, even when it gives no tag: LC_ALL=C
      // hides LANG.
      if (value && *value) {
        add(value);
        break;
      }
    }
  }
  return tags;
}

}  // namespace nurlo
