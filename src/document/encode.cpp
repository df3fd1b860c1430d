// The bytes a text becomes on disk: made for a save, or only digested for
// its revision.
#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>

#include "base/hex.hpp"
#include "base/units.hpp"
#include "document/document.hpp"
#include "document/internal.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::document {
namespace {

// What the labels ask of the bytes on disk.
struct Form {
  bool crlf;
  bool bom;
};

Form formOf(const Document& labels) {
  return Form{labels.EOL == "CRLF", labels.Encoding == "UTF-8 BOM"};
}

// Gives sink the bytes content becomes on disk, the mark left out, in
// order: content itself, or with CRLF the stretches between its line
// breaks and "\r\n" for each.
template <class Sink>
void forEachEncodedRun(std::string_view content, bool crlf, Sink&& sink) {
  if (!crlf) {
    sink(content);
    return;
  }
  for (size_t at = 0;;) {
    const size_t lf = content.find('\n', at);
    if (lf == std::string_view::npos) {
      sink(content.substr(at));
      return;
    }
    sink(content.substr(at, lf - at));
    sink(std::string_view("\r\n"));
    at = lf + 1;
  }
}

size_t encodedSize(std::string_view content, Form form) {
  const size_t lfs =
      form.crlf ? static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) : 0;
  return content.size() + lfs + (form.bom ? kBom.size() : 0);
}

// Consumes content so that a plain LF document is written from its own
// buffer, and a CRLF one holds at most the old and the new copy briefly.
std::string encode(std::string content, Form form, size_t size) {
  if (!form.crlf) {
    if (form.bom) content.insert(0, kBom);
    return content;
  }
  std::string out;
  out.resize_and_overwrite(size, [&](char* p, size_t) {
    char* w = p;
    auto put = [&w](std::string_view run) {
      std::memcpy(w, run.data(), run.size());
      w += run.size();
    };
    if (form.bom) put(kBom);
    forEachEncodedRun(content, true, put);
    return static_cast<size_t>(w - p);
  });
  return out;
}

// SHA-256 as 64 lower-case hex digits of the bytes `bytes` gives its sink.
std::string sha256Hex(FunctionRef<void(ChunkSink)> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  bytes([&context](std::string_view run) {
    sha256_update(&context, run.size(), reinterpret_cast<const uint8_t*>(run.data()));
  });
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (const uint8_t byte : digest) AppendHex(hex, byte, 2);
  return hex;
}

}  // namespace

std::string Hash(std::string_view bytes) {
  return sha256Hex([bytes](ChunkSink add) { add(bytes); });
}

std::string Encode(std::string content, const Document& labels) {
  const Form form = formOf(labels);
  const size_t size = encodedSize(content, form);
  return encode(std::move(content), form, size);
}

Result<std::string> encodeForSave(Document& doc) {
  // A pending revision would compare nothing: the caller skipped Settle.
  if (doc.Revision == kPending) return Fail("内部错误：修订摘要尚未计算");
  if (!unicode::IsValidUtf8(doc.Content) || unicode::HasNul(doc.Content)) {
    return Fail("内容不是 UTF-8 文本");
  }
  const Form form = formOf(doc);
  const size_t size = encodedSize(doc.Content, form);
  if (size > static_cast<size_t>(kMaxDocumentBytes)) return Fail("保存内容超过 8 MiB 上限");
  return encode(std::move(doc.Content), form, size);
}

std::string Digest(const Document& labels, FunctionRef<void(ChunkSink)> text) {
  const Form form = formOf(labels);
  return sha256Hex([&](ChunkSink add) {
    if (form.bom) add(kBom);
    text([&](std::string_view chunk) { forEachEncodedRun(chunk, form.crlf, add); });
  });
}

void Settle(Document& doc) {
  if (doc.Revision != kPending) return;
  doc.Revision = Digest(doc, [&doc](ChunkSink sink) { sink(doc.Content); });
}

}  // namespace tarvo::document
