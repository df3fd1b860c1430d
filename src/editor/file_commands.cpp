#include <utility>

#include "document/document.hpp"
#include "editor/editor.hpp"

namespace tarvo::editor {

namespace {

// Writes doc and, only when that worked, runs the follow-up.
void SaveStep(Editor& editor, document::Document doc, const std::function<void()>& follow_up) {
  Result<document::Document> saved = document::Save(std::move(doc));
  if (!saved) {
    editor.message = "Save failed: " + saved.error().Message();
    return;
  }
  editor.message = "Saved · " + saved->Path;
  editor.Buffer.MarkSaved(std::move(*saved));
  if (follow_up) follow_up();
}

}  // namespace

void Editor::guard(std::function<void()> command) {
  if (!Buffer.Dirty()) {
    command();
    return;
  }
  confirm("Unsaved changes · [S] Save  [D] Discard  [Esc] Cancel",
          [this, command = std::move(command)](char32_t answer) {
            switch (LowerAnswer(answer)) {
              case U'd':
                command();
                break;
              case U's':
                save(false, command);
                break;
              default:
                break;
            }
          });
}

void Editor::save(bool save_as, std::function<void()> follow_up) {
  // Taken now: what the user sees when choosing the path is what gets written.
  document::Document copy = Buffer.Doc;
  copy.Content = Buffer.Text();
  if (!save_as && !copy.Path.empty()) {
    SaveStep(*this, std::move(copy), follow_up);
    return;
  }
  std::string initial = copy.Path;
  prompt("Save as · Enter confirms / Esc cancels", std::move(initial),
         [this, copy = std::move(copy), follow_up = std::move(follow_up)](std::string path) {
           Result<document::Document> opened = document::Open(path);
           if (!opened) {
             message = opened.error().Message();
             return;
           }
           if (opened->Path == copy.Path) {
             SaveStep(*this, copy, follow_up);
             return;
           }
           document::Document target = std::move(*opened);
           target.Content = copy.Content;
           target.Encoding = copy.Encoding;
           target.EOL = copy.EOL;
           if (target.Revision == document::kMissing) {
             SaveStep(*this, std::move(target), follow_up);
             return;
           }
           // The target keeps the revision read now, so a file changed before
           // the answer is still refused.
           confirm("Destination exists · [Y] Overwrite  [Esc] Cancel",
                   [this, target = std::move(target), follow_up](char32_t answer) {
                     if (LowerAnswer(answer) == U'y') SaveStep(*this, target, follow_up);
                   });
         });
}

void Editor::newFile() {
  Buffer = text::Buffer(document::New(""));
  top = 0;
  left = 0;
  message = "New file";
}

void Editor::openFile() {
  prompt("Open path · Enter confirms / Esc cancels", "", [this](std::string path) {
    Result<document::Document> opened = document::Open(path);
    if (!opened) {
      message = opened.error().Message();
      return;
    }
    Buffer = text::Buffer(std::move(*opened));
    top = 0;
    left = 0;
    message = "Opened · " + Buffer.Doc.Path;
  });
}

void Editor::quit() {
  quitting = true;
}

}  // namespace tarvo::editor
