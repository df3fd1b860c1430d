#include <algorithm>
#include <cstring>

#include "base/units.hpp"
#include "document/document.hpp"
#include "document/internal.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::document {
namespace {

size_t encodedSize(std::string_view content, bool crlf, bool bom) {
  const size_t lfs =
      crlf ? static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) : 0;
  return content.size() + lfs + (bom ? kBom.size() : 0);
}

// Consumes content so that a plain LF document is written from its own
// buffer, and a CRLF one holds at most the old and the new copy briefly.
std::string encode(std::string content, bool crlf, bool bom, size_t size) {
  if (!crlf) {
    if (bom) content.insert(0, kBom);
    return content;
  }
  std::string out;
  out.resize_and_overwrite(size, [&](char* p, size_t) {
    char* w = p;
    if (bom) {
      std::memcpy(w, kBom.data(), kBom.size());
      w += kBom.size();
    }
    const char* r = content.data();
    const char* const end = r + content.size();
    while (r < end) {
      const char* lf = static_cast<const char*>(std::memchr(r, '\n', static_cast<size_t>(end - r)));
      const char* stop = lf ? lf : end;
      std::memcpy(w, r, static_cast<size_t>(stop - r));
      w += stop - r;
      if (lf == nullptr) break;
      *w++ = '\r';
      *w++ = '\n';
      r = lf + 1;
    }
    return static_cast<size_t>(w - p);
  });
  return out;
}

}  // namespace

std::string Encode(std::string content, const Document& labels) {
  const bool crlf = labels.EOL == "CRLF";
  const bool bom = labels.Encoding == "UTF-8 BOM";
  const size_t size = encodedSize(content, crlf, bom);
  return encode(std::move(content), crlf, bom, size);
}

Result<std::string> encodeForSave(Document& doc) {
  if (!unicode::IsValidUtf8(doc.Content) || unicode::HasNul(doc.Content)) {
    return Fail("内容不是 UTF-8 文本");
  }
  const bool crlf = doc.EOL == "CRLF";
  const bool bom = doc.Encoding == "UTF-8 BOM";
  const size_t size = encodedSize(doc.Content, crlf, bom);
  if (size > static_cast<size_t>(kMaxDocumentBytes)) return Fail("保存内容超过 8 MiB 上限");
  return encode(std::move(doc.Content), crlf, bom, size);
}

}  // namespace tarvo::document
