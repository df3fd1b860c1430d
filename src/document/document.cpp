#include "document/document.hpp"

#include <openssl/evp.h>

namespace tarvo::document {

Document New(std::string path) {
  Document doc;
  if (!path.empty()) {
    const auto slash = path.rfind('/');
    doc.Name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  doc.Path = std::move(path);
  return doc;
}

std::string Hash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace tarvo::document
