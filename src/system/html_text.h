// Turns an HTML page into the plain text a person would read from it.
#pragma once

#include <string>
#include <string_view>

namespace nurlo::HtmlText {

// The page's text without scripts, styles, the head and templates; block
// elements and line breaks end lines, entities are decoded, white space is
// collapsed, then blank lines as `collapseBlankLines` does.
std::string htmlToText(std::string_view bytes);

// Runs of spaces and tabs become one space; three or more line feeds in a
// row become two.
std::string collapseBlankLines(std::string_view text);

// The fallback for a body the HTML parser cannot read: the bytes as UTF-8
// (nothing when invalid) with script and style elements and every tag
// replaced by one space, then collapsed.
std::string strippedOfTags(std::string_view bytes);

}  // namespace nurlo::HtmlText
