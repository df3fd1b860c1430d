#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "document/document.hpp"
#include "text/buffer.hpp"

namespace tarvo::app {

// Writes the buffer's text, encoded as a save of its document would be, to a
// new file NAME.tarvo-rescue (or .1, .2, ...) in the directory the document
// was loaded from (held since), or under $HOME when the document has none,
// its path no longer leads there, or it takes no new file. Never replaces a
// file and never touches the document; returns the path. The text is
// written without allocating, chunk by chunk, as the crash rescue does.
Result<std::string> WriteRescue(const text::Buffer& buffer);

// The line for standard error that says where a rescue went, or why it
// could not be written.
std::string RescueNotice(const Result<std::string>& written);

// Keeps a rescue ready for a crash while it lives. What WriteRescue works
// out with allocations (the places to try, the bytes the document's labels
// add) is prepared here in advance, so that RescueOnCrash can write the
// same file with system calls alone. One at a time; made and used on the
// thread that runs the editor.
class CrashRescue {
 public:
  explicit CrashRescue(const text::Buffer& buffer);
  ~CrashRescue();
  CrashRescue(const CrashRescue&) = delete;
  CrashRescue& operator=(const CrashRescue&) = delete;

  // Before an event is handled: a crash while it changes the text cannot
  // know whether the text is saved, so it rescues.
  void Changing();
  // After it: whether the text is unsaved now; the places again when the
  // document's path or labels changed.
  void Settled();

  // WriteRescue with what was prepared for a crash: when memory has run
  // out, nothing needs allocating before the text is on disk.
  Result<std::string> WriteNow() const;

 private:
  const text::Buffer& buffer_;
  document::Document prepared_;  // the path, name, labels and directory prepared for
  std::shared_ptr<const document::HeldDirectory> held_[2];  // named by each plan
  std::optional<Error> unplaced_;  // why the home directory is not in the plan
};

// The crash hook: writes the text of the buffer a CrashRescue keeps, when
// it is unsaved, as WriteRescue would, and puts the usual notice on
// standard error. Async-signal-safe and allocation-free; does nothing when
// no CrashRescue lives.
void RescueOnCrash();

}  // namespace tarvo::app
