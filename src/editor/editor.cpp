#include "editor/editor.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "unicode/utf8.hpp"

namespace tarvo::editor {

namespace {

constexpr std::string_view kRejected = "Paste/edit rejected: invalid UTF-8, NUL, or file over 8 MiB";

// CR LF and lone CR both become LF.
std::string NormalisePaste(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      text += raw[i];
      continue;
    }
    text += '\n';
    if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
  }
  return text;
}

}  // namespace

Editor::Editor(term::Screen& screen, document::Document doc, std::string mode)
    : Screen(screen), Buffer(std::move(doc)), Mode(std::move(mode)) {}

void Editor::Handle(const term::Event& event) {
  std::visit(
      [this](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, term::MouseEvent>) {
          if (!pasting) mouse(e);
        } else if constexpr (std::is_same_v<T, term::PasteStartEvent>) {
          pasting = true;
          paste.clear();
        } else if constexpr (std::is_same_v<T, term::PasteEndEvent>) {
          if (!pasting) return;
          pasting = false;
          std::string text = NormalisePaste(paste);
          std::string().swap(paste);  // give the memory of a large paste back
          if (dialog) {
            if (dialog->choose) return;
            std::replace(text.begin(), text.end(), '\n', ' ');
            promptInsert(text);
          } else if (!help) {
            insert(text);
          }
        } else if constexpr (std::is_same_v<T, term::KeyEvent>) {
          if (!pasting) {
            key(e);
            return;
          }
          if (static_cast<int64_t>(paste.size()) > kMaxDocumentBytes) return;
          if (e.key == term::key::Tab) {
            paste += '\t';
          } else if (e.key == 10) {
            paste += '\n';
          } else if (e.key == term::key::Enter) {
            paste += '\r';
          } else if (e.key == term::key::Rune) {
            unicode::AppendUtf8(paste, e.rune);
          }
        } else if constexpr (std::is_same_v<T, term::ResizeEvent>) {
          Screen.Sync();
          ensureVisible();
        }
      },
      event);
}

void Editor::ensureVisible() {
  const term::Size size = Screen.GetSize();
  const Line rows = std::max(size.height - 5, 1);
  const Column columns = std::max(size.width - 8, 1);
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
