#include "document/state_directory.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "document/file_io.hpp"

namespace tarvo::document {

Result<std::string> StateDirectoryPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // The base directory specification ignores a relative value.
  if (state != nullptr && state[0] == '/') return PathIn(state, "tarvo");
  Result<std::string> home = HomeDirectory();
  if (!home) return home;
  return PathIn(*home, ".local/state/tarvo");
}

Result<HeldDirectory> StateDirectory() {
  Result<std::string> path = StateDirectoryPath();
  if (!path) return Fail(path.error());
  std::optional<Error> not_made;
  for (size_t end = path->find('/', 1);; end = path->find('/', end + 1)) {
    const std::string part = path->substr(0, end);
    // The first part that could not be made explains the rest.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST && !not_made) {
      not_made = Error::Os(errno, "mkdir", part);
    }
    if (end == std::string::npos) break;
  }
  Result<HeldDirectory> held = HeldDirectory::OpenPrivate(*path);
  // A directory that is not there says less than why it could not be made.
  if (!held && held.error().IsNotExist() && not_made) return Fail(*not_made);
  return held;
}

}  // namespace tarvo::document
