/*
 * Turn the shared markup into a Buffer and back. The text, cursor and anchor become one string,
 * and Make sets the positions directly, so markup like "[|" can put the anchor on the cursor.
 */
#pragma once

// Buffers made from and shown as the markup of support/markup.hpp.

#include <string>
#include <string_view>

#include "support/markup.hpp"
#include "text/buffer.hpp"

namespace tarvo::text::testing {

inline document::Document Doc(std::string content) {
  document::Document doc;
  doc.Content = std::move(content);
  return doc;
}

inline Buffer Make(std::string_view markup) {
  tarvo::testing::Marked marked = tarvo::testing::ParseMarkup(markup);
  Buffer buffer(Doc(std::move(marked.text)));
  buffer.Cursor = marked.cursor;
  buffer.Anchor = marked.anchor;
  return buffer;
}

inline std::string Show(const Buffer& b) {
  return tarvo::testing::Markup(b.Text(), b.Cursor.value(), b.Anchor.value());
}

}  // namespace tarvo::text::testing
