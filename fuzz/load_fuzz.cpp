// Loading arbitrary bytes from a file, and saving the loaded document back.
//
// Checked against a plain reference written here: Open accepts exactly the
// UTF-8 text without NUL; the mark and line-ending labels and the content
// are what the bytes say; and a save of the accepted document, unchanged,
// writes the very bytes that were loaded.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "document/document.hpp"

namespace {

namespace document = tarvo::document;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string g_dir;
std::string g_path;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "load fault: %s\n", what);
  std::abort();
}

// RFC 3629, one code point at a time.
bool ReferenceUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int need = 0;
    char32_t cp = 0, min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      need = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      need = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + static_cast<size_t>(need) >= s.size()) return false;  // cut short
    for (int k = 1; k <= need; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += need + 1;
  }
  return true;
}

// At least one LF, and a CR before every LF.
bool ReferenceCrlf(std::string_view s) {
  bool any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') continue;
    if (i == 0 || s[i - 1] != '\r') return false;
    any = true;
  }
  return any;
}

void WriteInput(const uint8_t* data, size_t size) {
  const int fd = ::open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fault("cannot write the input file");
  for (size_t at = 0; at < size;) {
    const ssize_t n = ::write(fd, data + at, size - at);
    if (n <= 0) Fault("cannot write the input file");
    at += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string ReadBack() {
  std::string bytes;
  const int fd = ::open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fault("the saved file cannot be read");
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

void RemoveDir() {
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory-backed directory where there is one: a save flushes.
  const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/tarvo-load-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Fault("mkdtemp");
  g_dir = pattern;
  g_path = g_dir + "/input.txt";
  std::atexit(RemoveDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WriteInput(data, size);
  tarvo::Result<document::Document> doc = document::Open(g_path);

  const bool text = ReferenceUtf8(bytes) && bytes.find('\0') == std::string_view::npos;
  if (!doc) {
    if (text) Fault("UTF-8 text without NUL was refused");
    return 0;
  }
  if (!text) Fault("bytes that are not UTF-8 text were accepted");

  const bool bom = bytes.starts_with(kBom);
  const std::string_view body = bom ? bytes.substr(kBom.size()) : bytes;
  const bool crlf = ReferenceCrlf(body);
  std::string content;
  for (size_t i = 0; i < body.size(); ++i) {
    if (crlf && body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    content += body[i];
  }
  if (doc->Encoding != (bom ? "UTF-8 BOM" : "UTF-8")) Fault("wrong byte-order-mark label");
  if (doc->EOL != (crlf ? "CRLF" : "LF")) Fault("wrong line-ending label");
  if (doc->Content != content) Fault("content differs from the bytes");
  if (doc->Size != static_cast<int64_t>(size)) Fault("wrong size");
  if (doc->Revision != document::kPending) Fault("the revision is taken before the first frame");
  document::Settle(*doc);
  if (doc->Revision != document::Hash(bytes)) Fault("revision is not the digest of the bytes");

  // The save's encoding takes the document back to the bytes it came from.
  tarvo::Result<document::Document> saved = document::Save(*doc);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().Message().c_str());
    Fault("saving the unchanged document failed");
  }
  if (ReadBack() != bytes) Fault("saving the unchanged document wrote other bytes");
  if (saved->Content != doc->Content || saved->EOL != doc->EOL ||
      saved->Encoding != doc->Encoding || saved->Revision != doc->Revision) {
    Fault("the document loaded after the save differs");
  }
  return 0;
}
