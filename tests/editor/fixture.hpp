/*
 * Builds an Editor over a simulated screen and feeds it key, mouse and paste events the way the
 * terminal layer delivers them. Start and StartWith replace both objects, so a test can restart
 * part-way through. Every input helper goes through editor->Handle, and Row draws a frame before
 * reading the screen. Keys turns the compact notation of test tables into those events, and
 * CaseName turns table rows into test names.
 */
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "document/document.hpp"
#include "editor/editor.hpp"
#include "support/markup.hpp"
#include "term/frame/sim_screen.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::editor::testing {

// An editor on a simulated screen, driven by real events.
class EditorFixture : public ::testing::Test {
 protected:
  void Start(std::string_view content, term::Size size = {80, 24},
             EditingMode mode = EditingMode::Edit) {
    // The document comes from document::New("") with its content set directly, so no file is read
    // and its path stays empty.
    document::Document doc = document::New("");
    doc.Content = std::string(content);
    StartWith(std::move(doc), size, mode);
  }
  void StartWith(document::Document doc, term::Size size = {80, 24},
                 EditingMode mode = EditingMode::Edit) {
    screen = std::make_unique<term::SimScreen>(size);
    editor = std::make_unique<Editor>(*screen, std::move(doc), mode);
  }

  // Special keys carry no character, so the rune field is 0.
  void Key(uint16_t code, uint8_t mods = 0) { editor->Handle(term::KeyEvent{code, 0, mods}); }
  void Char(char32_t c, uint8_t mods = 0) {
    editor->Handle(term::KeyEvent{term::key::Rune, c, mods});
  }
  void Type(std::u32string_view text) {
    for (char32_t c : text) Char(c);
  }
  // The UTF-8 is decoded first so each code point is one Char event; "é" is one event, not two.
  void Type(std::string_view utf8) { Type(unicode::DecodeUtf8(utf8)); }
  void Ctrl(char letter) { Key(term::key::Ctrl(letter)); }
  void Mouse(int x, int y, uint16_t buttons, uint8_t mods = 0) {
    editor->Handle(term::MouseEvent{x, y, buttons, mods});
  }
  // Keys as written in the tables: plain characters are typed; <Name> is a
  // special key and <C-x> the control code of Ctrl+x. S-, C-, A- and M-
  // before a name or a character hold Shift, Ctrl, Alt and Meta (<C-S-Home>,
  // <A-x>); <^x> is the character x with Ctrl held.
  void Keys(std::string_view keys) {
    const std::u32string all = unicode::DecodeUtf8(keys);
    for (size_t i = 0; i < all.size(); ++i) {
      // A '<' starts a name only when a later '>' exists and the name is non-empty. A lone '<' or
      // "<>" is typed literally, so "a<b" types a, < and b.
      const size_t close = all[i] == U'<' ? all.find(U'>', i) : std::u32string::npos;
      if (close == std::u32string::npos || close == i + 1) {
        Char(all[i]);
        continue;
      }
      NamedKey(unicode::EncodeUtf8(std::u32string_view(all).substr(i + 1, close - i - 1)));
      // The loop's ++i then steps past the '>'.
      i = close;
    }
  }
  void Paste(std::string_view utf8) {
    editor->Handle(term::PasteStartEvent{});
    for (char32_t c : unicode::DecodeUtf8(utf8)) {
      // In a paste, \r becomes Enter and \n becomes LineFeed, so the two stay distinguishable.
      if (c == U'\r') Key(term::key::Enter);
      else if (c == U'\n')
        Key(term::key::LineFeed);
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

  // The text with cursor and selection, in the markup of support/markup.hpp.
  void StartMarked(std::string_view markup, term::Size size = {80, 24},
                   EditingMode mode = EditingMode::Edit) {
    // The markup's cursor and anchor overwrite the positions Start left.
    const tarvo::testing::Marked marked = tarvo::testing::ParseMarkup(markup);
    Start(marked.text, size, mode);
    editor->Buffer.Cursor = marked.cursor;
    editor->Buffer.Anchor = marked.anchor;
  }
  std::string Marked() const { return tarvo::testing::Markup(Text(), Cursor(), Anchor()); }
  int64_t Cursor() const { return editor->Buffer.Cursor.value(); }
  int64_t Anchor() const { return editor->Buffer.Anchor.value(); }

  std::unique_ptr<term::SimScreen> screen;
  std::unique_ptr<Editor> editor;

 private:
  void NamedKey(std::string_view name) {
    namespace mod = term::mod;
    // A one-letter "C-x" is the control code, the same as Ctrl('x'), while "^x" is the character x
    // with the Ctrl modifier.
    if (name.size() == 3 && name.starts_with("C-")) {
      Ctrl(name[2]);
      return;
    }
    if (name.size() == 2 && name.starts_with("^")) {
      Char(Byte(name[1]), mod::Ctrl);
      return;
    }
    static constexpr std::pair<char, uint8_t> kModifiers[] = {
        {'S', mod::Shift}, {'C', mod::Ctrl}, {'A', mod::Alt}, {'M', mod::Meta}};
    uint8_t mods = 0;
    // Peels "X-" prefixes while more than two characters remain, so "C-S-Home" gives Ctrl|Shift
    // and leaves "Home". "C-S-a" peels both and leaves "a".
    for (; name.size() > 2 && name[1] == '-'; name.remove_prefix(2)) {
      uint8_t held = 0;
      for (const auto& [letter, bit] : kModifiers) {
        if (letter == name[0]) held = bit;
      }
      // An unknown letter fails the test, but parsing goes on with no bit added.
      if (held == 0) ADD_FAILURE() << "unknown modifier in <" << name << ">";
      mods |= held;
    }
    // A single code point left means a character with modifiers, as in <A-x>; anything longer is
    // looked up as a special key name.
    const std::u32string character = unicode::DecodeUtf8(name);
    if (character.size() == 1) {
      Char(character[0], mods);
    } else {
      Key(Special(name), mods);
    }
  }
  // Going through unsigned char keeps bytes above 0x7F from becoming negative code points.
  static char32_t Byte(char c) { return static_cast<unsigned char>(c); }
  static uint16_t Special(std::string_view name) {
    namespace key = term::key;
    static const std::pair<std::string_view, uint16_t> kNames[] = {
        {"Esc", key::Esc},     {"Enter", key::Enter}, {"BS", key::Backspace2}, {"Tab", key::Tab},
        {"Del", key::Delete},  {"Home", key::Home},   {"End", key::End},       {"PgUp", key::PgUp},
        {"PgDn", key::PgDn},   {"Up", key::Up},       {"Down", key::Down},     {"Left", key::Left},
        {"Right", key::Right}, {"Ins", key::Insert},  {"BTab", key::Backtab},  {"F1", key::F(1)},
        {"F2", key::F(2)},     {"F3", key::F(3)},     {"F4", key::F(4)},       {"F5", key::F(5)},
        {"F12", key::F(12)},
    };
    for (const auto& [n, code] : kNames) {
      if (n == name) return code;
    }
    // An unknown name fails the test and sends key code 0.
    ADD_FAILURE() << "unknown key <" << name << ">";
    return 0;
  }
};

// Names a table's test after its row: the row's name in letters and digits,
// then its index.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // Each run of non-alphanumeric characters becomes one '_', and none leads. A row named "save as:
  // ok" at index 2 gives "save_as_ok_2".
  std::string name;
  for (char c : info.param.name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name + "_" + std::to_string(info.index);
}

}  // namespace tarvo::editor::testing
