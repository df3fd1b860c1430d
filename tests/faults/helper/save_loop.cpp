// Saves the file at argv[1] over and over, switching its text between the
// two contents; writes "r" once loaded and "s" after every finished save.
// The crash test kills it at random moments.
#include <unistd.h>

#include <cstdio>

#include "document/document.hpp"
#include "faults/contents.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: save_loop FILE\n");
    return 2;
  }
  const std::string a = tarvo::faults::Contents('a');
  const std::string b = tarvo::faults::Contents('b');
  auto doc = tarvo::document::Open(argv[1]);
  if (!doc) {
    std::fprintf(stderr, "%s\n", doc.error().Message().c_str());
    return 1;
  }
  tarvo::document::Settle(*doc);
  if (::write(1, "r", 1) != 1) return 1;
  for (;;) {
    doc->Content = doc->Content == a ? b : a;
    auto saved = tarvo::document::Save(*doc);
    if (!saved) {
      std::fprintf(stderr, "%s\n", saved.error().Message().c_str());
      return 1;
    }
    doc = std::move(saved);
    if (::write(1, "s", 1) != 1) return 1;
  }
}
