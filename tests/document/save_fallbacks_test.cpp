// The ends of a save that the usual machine never meets: the new text in
// place but not to be read back, and a file system without a rename that
// refuses to replace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "document/document.hpp"
#include "document/fs_fixture.hpp"

namespace tarvo::document {
namespace {

using namespace testing;

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kArch = 0;
#endif

struct Refused {
  long call;
  int error;
};

// From now on, in this process, each call in refused fails with its errno,
// as a kernel or file system without it answers. For forked children only.
bool RefuseCalls(const std::vector<Refused>& refused) {
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const Refused& r : refused) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(r.call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(r.error)));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

class SaveFallbacks : public SaveFixture {};

// Where RENAME_NOREPLACE is missing, a new file is linked into place, which
// refuses an existing name as well; where links are missing too, the save
// says it cannot create the file safely and creates nothing.
TEST_F(SaveFallbacks, ANewFileNeverReplacesOneWithoutANoReplaceRename) {
  if (kArch == 0) GTEST_SKIP() << "no system call filter written for this machine";
  const struct {
    const char* name;
    std::vector<Refused> refused;
    bool appears;  // another program creates the file just before it is put in place
    const char* want;
    const char* on_disk;  // what the name holds afterwards; "" for nothing
  } cases[] = {
      {"no-replace rename refused", {{SYS_renameat2, EINVAL}}, false, "ok", "new\n"},
      {"no such call", {{SYS_renameat2, ENOSYS}}, false, "ok", "new\n"},
      {"a file appears first", {{SYS_renameat2, EINVAL}}, true, "ErrDestinationExists", "theirs\n"},
      {"no links either",
       {{SYS_renameat2, EINVAL}, {SYS_linkat, EPERM}},
       false,
       "ErrNoSafeCreate",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / "new.txt";
    ::unlink(path.c_str());
    const std::string got = RunInChild([&] {
      if (!RefuseCalls(c.refused)) return std::string("seccomp: ") + std::strerror(errno);
      if (c.appears) setSaveHook(SaveStep::Checked, [&] { WriteFile(path, "theirs\n"); });
      Result<Document> doc = Open(path);
      if (!doc) return doc.error().Message();
      doc->Content = "new\n";
      const Result<Document> saved = Save(*doc);
      if (!saved && saved.error().Is(ErrNoSafeCreate)) return std::string("ErrNoSafeCreate");
      return Outcome(saved);
    });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(ReadFile(path).value_or(""), c.on_disk);
    if (std::string_view(c.want) == "ok") {
      EXPECT_EQ(Lstat(path).st_mode & 07777, 0600u);
      EXPECT_EQ(Lstat(path).st_nlink, 1u);
    }
  }
}

// The new text is in place, then reading it back fails: the save says it
// saved, with the reason, and the document stands for the bytes written,
// so the next save is not taken for a clash with another program.
TEST_F(SaveFallbacks, AFailedReadingAfterTheWriteIsStillASave) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "written in place" : "renamed");
    const std::string sub = dir_ / (linked ? "linked" : "plain");
    const std::string path = sub + "/f.txt";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    WriteFile(path, "old\n", 0644);
    if (linked) {
      ASSERT_EQ(::link(path.c_str(), (sub + "/g.txt").c_str()), 0);
    }
    if (IsRoot()) {
      for (const std::string& mine : {sub, path})
        ASSERT_EQ(::chown(mine.c_str(), kNobody, kNobody), 0);
    }
    // Root reads whatever the mode says: the reading fails for an ordinary user.
    const std::string got = RunInChild(
        [&] {
          Result<Document> doc = Open(path);
          if (!doc) return doc.error().Message();
          Settle(*doc);
          doc->Content = "new\n";
          setSaveHook(SaveStep::Replaced, [&] { ::chmod(path.c_str(), 0); });
          std::optional<Error> unread;
          Result<Document> saved = Save(*doc, &unread);
          setSaveHook(SaveStep::Replaced, nullptr);
          if (!saved) return "failed: " + saved.error().Message();
          std::string said = unread ? unread->Message() : "read back";
          said += saved->Revision == Hash("new\n") ? ", revision of the bytes written" : "";
          ::chmod(path.c_str(), 0644);
          saved->Content = "newer\n";
          return said + ", then " + Outcome(Save(*saved));
        },
        ChildOptions{.as_nobody = IsRoot()});
    EXPECT_EQ(got, "open " + path + ": " + std::strerror(EACCES) +
                       ", revision of the bytes written, then ok");
    EXPECT_EQ(ReadFile(path), "newer\n");
    if (linked) {
      EXPECT_EQ(ReadFile(sub + "/g.txt"), "newer\n");
    }
    EXPECT_TRUE(Leftovers(sub, kTempPrefix).empty());
  }
}

}  // namespace
}  // namespace tarvo::document
