#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "document/document.hpp"
#include "editor/editor.hpp"
#include "term/sim_screen.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::editor::testing {

// An editor on a simulated screen, driven by real events.
class EditorFixture : public ::testing::Test {
 protected:
  void Start(std::string_view content, term::Size size = {80, 24},
             EditingMode mode = EditingMode::Edit) {
    document::Document doc = document::New("");
    doc.Content = std::string(content);
    StartWith(std::move(doc), size, mode);
  }
  void StartWith(document::Document doc, term::Size size = {80, 24},
                 EditingMode mode = EditingMode::Edit) {
    screen = std::make_unique<term::SimScreen>(size);
    editor = std::make_unique<Editor>(*screen, std::move(doc), mode);
  }

  void Key(uint16_t code, uint8_t mods = 0) { editor->Handle(term::KeyEvent{code, 0, mods}); }
  void Char(char32_t c, uint8_t mods = 0) {
    editor->Handle(term::KeyEvent{term::key::Rune, c, mods});
  }
  void Type(std::u32string_view text) {
    for (char32_t c : text) Char(c);
  }
  void Type(std::string_view utf8) { Type(unicode::DecodeUtf8(utf8)); }
  void Ctrl(char letter) { Key(term::key::Ctrl(letter)); }
  void Mouse(int x, int y, uint16_t buttons, uint8_t mods = 0) {
    editor->Handle(term::MouseEvent{x, y, buttons, mods});
  }
  void Paste(std::string_view utf8) {
    editor->Handle(term::PasteStartEvent{});
    for (char32_t c : unicode::DecodeUtf8(utf8)) {
      if (c == U'\r') Key(term::key::Enter);
      else if (c == U'\n') Key(10);
      else if (c == U'\t') Key(term::key::Tab);
      else Char(c);
    }
    editor->Handle(term::PasteEndEvent{});
  }

  // Draws a frame and returns row y as text.
  std::string Row(int y) {
    editor->Draw();
    return screen->RowText(y);
  }
  std::string Text() const { return editor->Buffer.Text(); }

  // Text with its cursor and selection in one string: "|" marks the cursor,
  // "[" the anchor ("a[bc|" selects "bc" with the cursor after it).
  void StartMarked(std::string_view marked, term::Size size = {80, 24},
                   EditingMode mode = EditingMode::Edit) {
    std::string text;
    int64_t cursor = 0;
    int64_t anchor = -1;
    int64_t at = 0;
    for (char32_t c : unicode::DecodeUtf8(marked)) {
      if (c == U'|') {
        cursor = at;
      } else if (c == U'[') {
        anchor = at;
      } else {
        unicode::AppendUtf8(text, c);
        ++at;
      }
    }
    Start(text, size, mode);
    editor->Buffer.Cursor = cursor;
    editor->Buffer.Anchor = anchor;
  }
  std::string Marked() const {
    const std::u32string text = unicode::DecodeUtf8(Text());
    std::string out;
    for (int64_t i = 0; i <= static_cast<int64_t>(text.size()); ++i) {
      if (i == Anchor()) out += '[';
      if (i == Cursor()) out += '|';
      if (i < static_cast<int64_t>(text.size())) unicode::AppendUtf8(out, text[i]);
    }
    const int64_t size = static_cast<int64_t>(text.size());
    if (Cursor() < 0 || Cursor() > size || Anchor() < -1 || Anchor() > size) {
      out += " (cursor " + std::to_string(Cursor()) + ", anchor " + std::to_string(Anchor()) + ")";
    }
    return out;
  }
  int64_t Cursor() const { return editor->Buffer.Cursor.value(); }
  int64_t Anchor() const { return editor->Buffer.Anchor.value(); }

  std::unique_ptr<term::SimScreen> screen;
  std::unique_ptr<Editor> editor;
};

}  // namespace tarvo::editor::testing
