#include <optional>
#include <utility>

#include "document/document.hpp"
#include "editor/editor.hpp"

namespace tarvo::editor {

void Editor::guard(Command command) {
  if (!Buffer.Dirty()) {
    (this->*command)();
    return;
  }
  confirm("Unsaved changes · [S] Save  [D] Discard  [Esc] Cancel",
          [this, command](char32_t answer) { guardAnswer(command, answer); });
}

void Editor::guardAnswer(Command command, char32_t answer) {
  switch (LowerAnswer(answer)) {
    case U'd':
      (this->*command)();
      break;
    case U's':
      save(false, command);
      break;
    default:
      break;
  }
}

void Editor::save(bool save_as, Command follow_up) {
  // Taken now: what the user sees when choosing the path is what gets written.
  document::Document copy = Buffer.Doc;
  copy.Content = Buffer.Text();
  if (!save_as && !copy.Path.empty()) {
    saveTo(std::move(copy), follow_up);
    return;
  }
  std::string initial = copy.Path;
  prompt("Save as · Enter confirms / Esc cancels", std::move(initial),
         [this, copy = std::move(copy), follow_up](std::string path) mutable {
           saveAsPath(std::move(copy), path, follow_up);
         });
}

void Editor::saveAsPath(document::Document copy, std::string_view path, Command follow_up) {
  Result<document::Document> opened = document::Open(path);
  if (!opened) {
    message = opened.error().Message();
    return;
  }
  if (opened->Path == copy.Path) {
    saveTo(std::move(copy), follow_up);
    return;
  }
  document::Document target = std::move(*opened);
  // Taken while the content is still the one read.
  document::Settle(target);
  target.Content = std::move(copy.Content);
  target.Encoding = std::move(copy.Encoding);
  target.EOL = std::move(copy.EOL);
  if (target.Revision == document::kMissing) {
    saveTo(std::move(target), follow_up);
    return;
  }
  overwriteConfirm(std::move(target), follow_up);
}

void Editor::overwriteConfirm(document::Document target, Command follow_up) {
  // The target keeps the revision read when the path was given, so a file
  // changed before the answer is still refused.
  confirm("Destination exists · [Y] Overwrite  [Esc] Cancel",
          [this, target = std::move(target), follow_up](char32_t answer) mutable {
            if (LowerAnswer(answer) == U'y') saveTo(std::move(target), follow_up);
          });
}

void Editor::saveTo(document::Document doc, Command follow_up) {
  std::optional<Error> unread;
  Result<document::Document> saved = document::Save(std::move(doc), &unread);
  if (!saved) {
    message = "Save failed: " + saved.error().Message();
    return;
  }
  message = "Saved · " + saved->Path;
  // The new text is on disk all the same; the reading after it failed.
  if (unread) message += " · not read back: " + unread->Message();
  Buffer.MarkSaved(std::move(*saved));
  if (follow_up) (this->*follow_up)();
}

void Editor::newFile() {
  Buffer = text::Buffer(document::New(""));
  top = 0;
  left = 0;
  message = "New file";
}

void Editor::openFile() {
  prompt("Open path · Enter confirms / Esc cancels", "",
         [this](std::string path) { openPath(path); });
}

void Editor::openPath(std::string_view path) {
  Result<document::Document> opened = document::Open(path);
  if (!opened) {
    message = opened.error().Message();
    return;
  }
  Buffer = text::Buffer(std::move(*opened));
  top = 0;
  left = 0;
  message = "Opened · " + Buffer.Doc.Path;
}

void Editor::quit() {
  quitting = true;
}

}  // namespace tarvo::editor
