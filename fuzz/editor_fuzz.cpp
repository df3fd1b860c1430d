// Editor::Handle on a simulated screen, fed random event sequences, with
// frames drawn in between (the loop draws whenever no event is waiting).
//
// Checked after every event: cursor and anchor lie within the text; the text
// is valid UTF-8 without NUL and at most 8 MiB; an open dialog has exactly
// one continuation and its input cursor lies within its input; the view
// offsets are not negative; a paste being collected stays bounded.
//
// File commands work in a scratch directory (also HOME and the current
// directory): path prompts are confined to it before every event, so
// nothing outside is read or written.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/units.hpp"
#include "document/document.hpp"
#include "editor/editor.hpp"
#include "term/frame/sim_screen.hpp"
#include "unicode/utf8.hpp"

namespace {

using tarvo::editor::Editor;
namespace term = tarvo::term;
namespace key = tarvo::term::key;
namespace document = tarvo::document;

std::string g_dir;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "editor fault: %s\n", what);
  std::abort();
}

constexpr std::string_view kTexts[] = {
    "",
    "hello\nworld\n",
    "one\ttwo\tthree\n\tindented\n    spaces\n",
    "中文字符\n日本語\n한국어 cafe\u0301 e\u0301\u0302\n",
    "👩\u200d👩\u200d👧 🇫🇷 ✋🏽\nx\n",
    "no newline at end",
    "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
    "esc \x1b[31m red \x1b[0m c1 \u0085 \u009b bell \a del \x7f\n",
    "a very long line that goes on and on past the right edge of any small screen, "
    "wrapping nowhere, with 中文 in the middle and more words after it to scroll\n",
    "lone\rcarriage\rreturns\r\n",
};

// Typed characters worth having often: Vim commands, digits, prompts'
// answers, wide and combining characters, controls as text.
constexpr char32_t kRunes[] = {
    U'a', U'b', U'i', U'o',  U'v',      U'x',      U'd', U'y',      U'p',      U'u',
    U'g', U'G', U'h', U'j',  U'k',      U'l',      U'0', U'$',      U'/',      U':',
    U'n', U'w', U'q', U'!',  U's',      U'S',      U'D', U'Y',      U'1',      U'9',
    U' ', U'A', U'I', U'中', U'\u0301', U'\u200d', U'👩', U'\u0085', U'\uFFFD',
};

constexpr uint16_t kButtons[] = {
    0,
    term::button::Primary,
    term::button::Secondary,
    term::button::Middle,
    term::button::WheelUp,
    term::button::WheelDown,
    term::button::WheelLeft,
    term::button::WheelRight,
};

char32_t AnyScalar(FuzzedDataProvider& in) {
  char32_t c = in.ConsumeIntegralInRange<char32_t>(0x20, 0x10FFFF);
  if (c >= 0xD800 && c <= 0xDFFF) c = U'?';
  return c;
}

term::KeyEvent AnyKey(FuzzedDataProvider& in) {
  term::KeyEvent e;
  e.mods = in.ConsumeIntegralInRange<uint8_t>(0, 15) & (in.ConsumeBool() ? 0 : 15);
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      e.key = in.ConsumeIntegralInRange<uint16_t>(1, 31);
      break;
    case 1:
      e.key = in.ConsumeBool() ? key::Backspace2 : key::Esc;
      break;
    case 2:
      e.key = in.ConsumeIntegralInRange<uint16_t>(key::Up, key::Backtab);
      break;
    case 3:
      e.key = key::F(in.ConsumeIntegralInRange(1, 12));
      break;
    case 4:
      e.key = key::Rune;
      e.rune = in.PickValueInArray(kRunes);
      break;
    default:
      e.key = key::Rune;
      e.rune = AnyScalar(in);
      break;
  }
  return e;
}

// Paths typed into the file prompts are made names in the scratch
// directory (every "/" dropped, the directory put in front), so a save or
// an open never reaches anything else.
void Confine(Editor& editor) {
  if (!editor.dialog || !editor.dialog->submit) return;
  const std::string& title = editor.dialog->title;
  if (!title.starts_with("Save as") && !title.starts_with("Open path")) return;
  std::string& input = editor.dialog->input;
  const std::string prefix = g_dir + "/";
  const bool inside =
      input.starts_with(prefix) && input.find('/', prefix.size()) == std::string::npos;
  if (input.empty() || inside) return;
  std::string name = input.starts_with(prefix) ? input.substr(prefix.size()) : input;
  std::erase(name, '/');
  input = prefix + name;
  editor.dialog->at = tarvo::unicode::CountCodePoints(input);
}

void CheckInvariants(const Editor& editor, bool full) {
  const tarvo::text::Buffer& b = editor.Buffer;
  const int64_t length = b.Length().value();
  if (b.Cursor.value() < 0 || b.Cursor.value() > length) Fault("cursor outside the text");
  if (b.Anchor.value() < -1 || b.Anchor.value() > length) Fault("anchor outside the text");
  if (b.Utf8Size().value() > tarvo::kMaxDocumentBytes) Fault("text over 8 MiB");
  if (full) {
    const std::string text = b.Text();
    if (static_cast<int64_t>(text.size()) != b.Utf8Size().value()) Fault("text size mismatch");
    if (!tarvo::unicode::IsValidUtf8(text)) Fault("text is not UTF-8");
    if (tarvo::unicode::HasNul(text)) Fault("text holds NUL");
    if (tarvo::unicode::CountCodePoints(text) != length) Fault("text length mismatch");
  }
  if (editor.dialog) {
    const tarvo::editor::Dialog& d = *editor.dialog;
    if (static_cast<bool>(d.submit) == static_cast<bool>(d.choose)) {
      Fault("a dialog without exactly one continuation");
    }
    if (!tarvo::unicode::IsValidUtf8(d.input) || tarvo::unicode::HasNul(d.input)) {
      Fault("dialog input is not UTF-8 text");
    }
    if (d.at < 0 || d.at > tarvo::unicode::CountCodePoints(d.input)) {
      Fault("dialog cursor outside its input");
    }
  }
  if (editor.top.value() < 0 || editor.left.value() < 0) Fault("negative view offset");
  if (!editor.pasting && !editor.paste.empty()) Fault("paste bytes kept after the paste");
  if (static_cast<int64_t>(editor.paste.size()) > tarvo::kMaxDocumentBytes + 4) {
    Fault("paste collection not bounded");
  }
  using tarvo::editor::EditingMode;
  using tarvo::editor::VimState;
  if (editor.Mode != EditingMode::Edit && editor.Mode != EditingMode::Vim) Fault("unknown mode");
  if (editor.Vim != VimState::Normal && editor.Vim != VimState::Insert &&
      editor.Vim != VimState::Visual) {
    Fault("unknown Vim state");
  }
}

void ClearScratch() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(g_dir, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/tarvo-editor-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Fault("mkdtemp");
  g_dir = pattern;
  // Also the current directory, so that even a relative name that escaped
  // Confine lands here (corpus paths must then be absolute).
  if (::chdir(g_dir.c_str()) != 0) Fault("chdir");
  ::setenv("HOME", g_dir.c_str(), 1);
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ClearScratch();
  FuzzedDataProvider in(data, size);
  const tarvo::editor::EditingMode mode =
      in.ConsumeBool() ? tarvo::editor::EditingMode::Vim : tarvo::editor::EditingMode::Edit;
  term::Size screen_size{in.ConsumeIntegralInRange(1, 120), in.ConsumeIntegralInRange(1, 40)};
  const std::string_view text = in.PickValueInArray(kTexts);

  document::Document doc = document::New("");
  if (in.ConsumeBool()) {
    // Loaded from a file, so saves go to disk without a prompt.
    const std::string path = g_dir + "/doc.txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) Fault("cannot write doc.txt");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    tarvo::Result<document::Document> opened = document::Open(path);
    if (!opened) Fault("the starting file does not load");
    doc = std::move(*opened);
  } else {
    doc.Content = std::string(text);
  }

  term::SimScreen screen(screen_size);
  auto editor = std::make_unique<Editor>(screen, std::move(doc), mode);
  CheckInvariants(*editor, true);

  for (int events = 0; in.remaining_bytes() > 0 && !editor->quitting && events < 1000; ++events) {
    // Before every event: any key may submit a prompt.
    Confine(*editor);
    switch (in.ConsumeIntegralInRange(0, 10)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        editor->Handle(AnyKey(in));
        break;
      case 5: {
        term::MouseEvent m;
        m.x = in.ConsumeIntegralInRange(0, screen_size.width + 2);
        m.y = in.ConsumeIntegralInRange(0, screen_size.height + 2);
        m.buttons = in.PickValueInArray(kButtons);
        m.mods = in.ConsumeIntegralInRange<uint8_t>(0, 15);
        editor->Handle(m);
        break;
      }
      case 6:
        editor->Handle(term::PasteStartEvent{});
        break;
      case 7:
        editor->Handle(term::PasteEndEvent{});
        break;
      case 8:
        // Enter, Tab and line feed inside pastes, and plain typing.
        editor->Handle(
            term::KeyEvent{in.PickValueInArray({key::Enter, key::Tab, uint16_t{10}}), 0, 0});
        break;
      case 9:
        screen_size = {in.ConsumeIntegralInRange(1, 120), in.ConsumeIntegralInRange(1, 40)};
        screen.SetSize(screen_size);
        while (std::optional<term::Event> e = screen.PollEvent()) editor->Handle(*e);
        break;
      default:
        editor->Draw();
        break;
    }
    const std::string& path = editor->Buffer.Doc.Path;
    if (!path.empty() && !path.starts_with(g_dir + "/")) Fault("a document outside the scratch");
    // The O(n) checks on a small text every time; on a large one now and then.
    CheckInvariants(*editor, editor->Buffer.Utf8Size().value() < 65536 || events % 64 == 0);
  }
  if (!editor->quitting) editor->Draw();
  CheckInvariants(*editor, true);
  return 0;
}
