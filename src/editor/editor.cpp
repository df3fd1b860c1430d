#include "editor/editor.hpp"

#include <algorithm>
#include <variant>

#include "editor/layout.hpp"
#include "unicode/ascii.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::editor {

namespace {

// One handler per kind of event, for std::visit.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

constexpr std::string_view kRejected = "Paste/edit rejected: invalid UTF-8, NUL, or file over 8 MiB";

// CR LF and lone CR both become LF, in place: a paste may be 8 MiB.
void NormalisePaste(std::string& text) {
  size_t out = text.find('\r');
  if (out == std::string::npos) return;
  for (size_t in = out; in < text.size();) {
    if (text[in] != '\r') {
      text[out++] = text[in++];
      continue;
    }
    text[out++] = '\n';
    in += in + 1 < text.size() && text[in + 1] == '\n' ? 2 : 1;
  }
  text.resize(out);
}

}  // namespace

Editor::Editor(term::Screen& screen, document::Document doc, EditingMode mode)
    : Screen(screen), Buffer(std::move(doc)), Mode(mode) {}

void Editor::Handle(const term::Event& event) {
  // Every save and comparison comes from here: none sees a pending revision.
  Buffer.SettleRevision();
  // The keys of a paste come one by one, millions for a large one: collect
  // them on the shortest path.
  if (const auto* k = std::get_if<term::KeyEvent>(&event); k != nullptr && pasting) {
    collectPasteKey(*k);
    return;
  }
  std::visit(Overloaded{
                 [this](const term::KeyEvent& e) { key(e); },
                 [this](const term::MouseEvent& e) {
                   if (!pasting) mouse(e);
                 },
                 [this](const term::PasteStartEvent&) {
                   pasting = true;
                   paste.clear();
                 },
                 [this](const term::PasteEndEvent&) { endPaste(); },
                 [this](const term::ResizeEvent&) {
                   Screen.Sync();
                   ensureVisible();
                 },
             },
             event);
}

void Editor::collectPasteKey(const term::KeyEvent& k) {
  if (static_cast<int64_t>(paste.size()) > kMaxDocumentBytes) return;
  switch (k.key) {
    case term::key::Rune:
      if (unicode::IsAscii(k.rune)) {
        paste += static_cast<char>(k.rune);
      } else {
        unicode::AppendUtf8(paste, k.rune);
      }
      return;
    case term::key::Tab:
      paste += '\t';
      return;
    case term::key::LineFeed:
      paste += '\n';
      return;
    case term::key::Enter:
      paste += '\r';
      return;
    default:
      return;
  }
}

void Editor::endPaste() {
  if (!pasting) return;
  pasting = false;
  // Keys past the limit were dropped: what is left is not the paste.
  const bool cut = static_cast<int64_t>(paste.size()) > kMaxDocumentBytes;
  std::string text;
  text.swap(paste);  // the memory of a large paste goes with it
  NormalisePaste(text);
  if (dialog) {
    if (dialog->choose) return;
    std::replace(text.begin(), text.end(), '\n', ' ');
    promptInsert(text);
  } else if (help) {
    return;
  } else if (cut) {
    message = kRejected;
    ensureVisible();
  } else {
    insert(text);
  }
}

void Editor::ensureVisible() {
  const Layout layout(Screen.GetSize());
  const Line rows = layout.ViewLines();
  const Column columns = layout.ViewColumns();
  const Line line = Buffer.LineOf(Buffer.Cursor);
  const Column x = Buffer.VisualColumn();
  if (line < top) top = line;
  if (line >= top + rows) top = line - rows + 1;
  if (x < left) left = x;
  if (x >= left + columns) left = x - columns + 1;
}

void Editor::insert(std::string_view text) {
  if (!Buffer.Replace(text)) message = kRejected;
  ensureVisible();
}

}  // namespace tarvo::editor
