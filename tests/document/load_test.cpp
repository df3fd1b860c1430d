/*
 * Tests loading a file into a document: the SHA-256 revision digest, how bytes are decoded into
 * content with encoding and line-ending labels, which files are refused and with what message, and
 * how a typed path is resolved to the file opened. Decoding and refusal run as parameterized
 * tables, and path resolution runs in a fixture that moves HOME and the working directory into a
 * temporary tree. A Document from Open carries a pending revision that Settle or a text buffer
 * fills in later, and Save refuses one still pending. Two tests run Open in a forked child, one to
 * bound a blocking open with an alarm and one to drop to an unprivileged user.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/units.hpp"
#include "document/document.hpp"
#include "document/fs_fixture.hpp"
#include "document/internal.hpp"
#include "text/buffer.hpp"

namespace tarvo::document {
namespace {

using testing::ChildOptions;
using testing::ReadFile;
using testing::RunInChild;
using testing::TempDir;
using testing::WriteFile;

// The Hash of zero bytes, which the first Hash test checks and an empty file's settled revision
// must equal.
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The messages Open gives for bytes that are not valid UTF-8 and for paths that are not regular
// files, compared in full.
const std::string kNotUtf8 = "仅支持 UTF-8 文本，不能打开二进制或其他编码文件";
const std::string kNotRegular = "仅支持普通文本文件";

// Collapses a result to "ok" or the error's message, so a refusal's exact wording is part of each
// expectation.
std::string describe(const Result<Document>& doc) {
  if (!doc) return "error: " + doc.error().Message();
  return "ok";
}

TEST(Hash, IsLowerCaseHexOfSha256) {
  EXPECT_EQ(Hash(""), kEmptyDigest);
  EXPECT_EQ(Hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Sizes around the 64-byte block and its padding, and the largest file,
// against the system's own tool.
TEST(Hash, AgreesWithSha256sum) {
  TempDir dir;
  // 55 bytes still fit the padding into one 64-byte block and 56 need a second; 1 MiB plus 3 spans
  // many blocks with a partial last one.
  for (const size_t size : {size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65},
                            (size_t{1} << 20) + 3, static_cast<size_t>(kMaxDocumentBytes)}) {
    std::string bytes(size, '\0');
    // A pattern that repeats rarely and takes every byte value, zero included; for i = 7 it gives
    // (917 + 1) & 0xFF = 150.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    const std::string path = dir / "f";
    WriteFile(path, bytes);
    FILE* tool = ::popen(("sha256sum " + path).c_str(), "r");
    ASSERT_NE(tool, nullptr);
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, tool) != nullptr;
    ::pclose(tool);
    ASSERT_TRUE(read) << "sha256sum gave nothing";
    // sha256sum prints the 64 hex digits first, then the file name, so only those are compared.
    EXPECT_EQ(Hash(bytes), std::string(line, 64)) << size << " bytes";
  }
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string encoding;
  std::string eol;
  std::string content;
  // Lets gtest name a failing case instead of dumping its bytes.
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class OpenDecodes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(OpenDecodes, LabelsContentAndRevision) {
  const DecodeCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / "f.txt";
  WriteFile(path, c.bytes);
  struct stat st = testing::Lstat(path);

  Result<Document> doc = Open(path);
  ASSERT_TRUE(doc) << doc.error().Message();
  EXPECT_EQ(doc->Path, path);
  EXPECT_EQ(doc->Name, "f.txt");
  EXPECT_EQ(doc->Encoding, c.encoding);
  EXPECT_EQ(doc->EOL, c.eol);
  EXPECT_EQ(doc->Content, c.content);
  // The revision covers the raw bytes, mark and CRs included. It is taken
  // later, from the text as kept: in the document, or in the buffer's
  // storage (leaves of a few bytes, so that CR LF pairs and the mark fall
  // across their edges).
  EXPECT_EQ(doc->Revision, kPending);
  text::Buffer buffer(*doc, 4);
  buffer.SettleRevision();
  EXPECT_EQ(buffer.Doc.Revision, Hash(c.bytes));
  Settle(*doc);
  EXPECT_EQ(doc->Revision, Hash(c.bytes));
  EXPECT_EQ(doc->Size, static_cast<int64_t>(c.bytes.size()));
  // Modified keeps whole seconds only, so the nanoseconds of the stat are dropped before
  // comparing.
  EXPECT_EQ(doc->Modified, static_cast<int64_t>(st.st_mtim.tv_sec));
}

// The label is CRLF only when every LF follows a CR, and only then are pairs turned into LF; a
// single bare LF, as in MixedKeepsCr or LfAtStart, leaves every CR in place. A CR not followed by
// LF neither blocks CRLF nor is removed, as CrBeforeCrlf shows.
INSTANTIATE_TEST_SUITE_P(
    Bytes, OpenDecodes,
    ::testing::Values(
        DecodeCase{"Empty", "", "UTF-8", "LF", ""},
        DecodeCase{"BomOnly", "\xEF\xBB\xBF", "UTF-8 BOM", "LF", ""},
        DecodeCase{"AllCrlf", "a\r\nb\r\n", "UTF-8", "CRLF", "a\nb\n"},
        DecodeCase{"MixedKeepsCr", "a\r\nb\n", "UTF-8", "LF", "a\r\nb\n"},
        DecodeCase{"LoneCr", "a\rb", "UTF-8", "LF", "a\rb"},
        DecodeCase{"CrBeforeCrlf", "x\r\r\n", "UTF-8", "CRLF", "x\r\n"},
        DecodeCase{"LfAtStart", "\na\r\n", "UTF-8", "LF", "\na\r\n"},
        DecodeCase{"OnlyCrlf", "\r\n", "UTF-8", "CRLF", "\n"},
        DecodeCase{"CrlfWithoutFinalBreak", "a\r\nb", "UTF-8", "CRLF", "a\nb"},
        DecodeCase{"BomAndCrlf",
                   "\xEF\xBB\xBF"
                   "a\r\nb\r\n",
                   "UTF-8 BOM", "CRLF", "a\nb\n"},
        // The mark is not a CR: an LF right after it is a bare LF.
        DecodeCase{"BomThenLf", "\xEF\xBB\xBF\n", "UTF-8 BOM", "LF", "\n"},
        DecodeCase{"OnlyFirstMarkDropped", "\xEF\xBB\xBF\xEF\xBB\xBFz", "UTF-8 BOM", "LF",
                   "\xEF\xBB\xBFz"},
        DecodeCase{"MarkInsideIsText", "a\xEF\xBB\xBF", "UTF-8", "LF", "a\xEF\xBB\xBF"},
        DecodeCase{"WideText", "汉字 😀 e\xCC\x81\r\n", "UTF-8", "CRLF", "汉字 😀 e\xCC\x81\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Open, EmptyFileHasDigestOfEmptyInput) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  Result<Document> doc = Open(dir / "empty");
  ASSERT_TRUE(doc);
  Settle(*doc);
  EXPECT_EQ(doc->Revision, kEmptyDigest);
}

// Without Settle the revision stays pending, and Save must fail rather than write, leaving the old
// bytes.
TEST(Open, SaveRefusesARevisionStillPending) {
  TempDir dir;
  WriteFile(dir / "f", "kept\n");
  Result<Document> doc = Open(dir / "f");
  ASSERT_TRUE(doc);
  doc->Content = "lost\n";
  EXPECT_FALSE(Save(*doc));
  EXPECT_EQ(ReadFile(dir / "f"), "kept\n");
}

struct RefuseCase {
  const char* name;
  std::string bytes;
  friend void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }
};

class OpenRefusesBinary : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(OpenRefusesBinary, WithTheEncodingMessage) {
  TempDir dir;
  WriteFile(dir / "f", GetParam().bytes);
  EXPECT_EQ(describe(Open(dir / "f")), "error: " + kNotUtf8);
}

INSTANTIATE_TEST_SUITE_P(Bytes, OpenRefusesBinary,
                         ::testing::Values(RefuseCase{"Nul", std::string("a\0b", 3)},
                                           RefuseCase{"Latin1", "caf\xE9"},
                                           RefuseCase{"Overlong", "\xC0\xAF"},
                                           RefuseCase{"Surrogate", "\xED\xA0\x80"},
                                           RefuseCase{"AboveMax", "\xF4\x90\x80\x80"},
                                           RefuseCase{"Truncated", "ok\xE4\xB8"},
                                           RefuseCase{"TruncatedMark", "\xEF\xBB"},
                                           RefuseCase{"LoneContinuation", "\x80"}),
                         [](const auto& info) { return std::string(info.param.name); });

// kMaxDocumentBytes itself is accepted and one byte more is refused, so the limit is inclusive.
TEST(Open, SizeLimitIsExactlyEightMiB) {
  TempDir dir;
  const std::string at_limit(kMaxDocumentBytes, 'a');
  WriteFile(dir / "limit", at_limit);
  Result<Document> doc = Open(dir / "limit");
  ASSERT_TRUE(doc) << doc.error().Message();
  EXPECT_EQ(doc->Content.size(), at_limit.size());

  WriteFile(dir / "over", at_limit + "a");
  EXPECT_EQ(describe(Open(dir / "over")), "error: 文件超过 8 MiB 上限");
}

// A tree with links, and HOME and the working directory pointing into it.
class PathTest : public ::testing::Test {
 protected:
  // Relative link targets are taken from the directory holding the link: a link to a file, a link
  // to nothing, and a link to a directory two levels deep.
  void SetUp() override {
    base_ = dir_.path();
    ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir_ / "deep").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir_ / "deep/er").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir_ / "home").c_str(), 0755), 0);
    WriteFile(dir_ / "file.txt", "top\n");
    WriteFile(dir_ / "sub/inner.txt", "inner\n");
    WriteFile(dir_ / "home/notes.txt", "notes\n");
    ASSERT_EQ(::symlink("sub/inner.txt", (dir_ / "link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir_ / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("deep/er", (dir_ / "linkdir").c_str()), 0);

    const char* home = std::getenv("HOME");
    // An unset HOME is told apart from an empty one, so TearDown can put back exactly what was
    // there.
    if (home != nullptr) saved_home_ = home;
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    char* cwd = ::getcwd(nullptr, 0);
    saved_cwd_ = cwd;
    std::free(cwd);
    // Relative inputs such as "file.txt" resolve against the working directory, which TearDown
    // restores from saved_cwd_.
    ASSERT_EQ(::chdir(base_.c_str()), 0);
  }
  void TearDown() override {
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    EXPECT_EQ(::chdir(saved_cwd_.c_str()), 0);
  }

  // "$" stands for the temporary directory.
  std::string expand(std::string_view text) const {
    std::string out;
    // Every '$' is replaced, in inputs and expected results alike, so "$/sub" becomes the
    // temporary directory followed by "/sub".
    for (char c : text) {
      if (c == '$') {
        out += base_;
      } else {
        out += c;
      }
    }
    return out;
  }

  TempDir dir_;
  std::string base_;
  std::optional<std::string> saved_home_;
  std::string saved_cwd_;
};

TEST_F(PathTest, ResolveTable) {
  struct Case {
    const char* input;
    const char* want;  // a path, or "error: " + message
  };
  // Only "~" alone or followed by "/" means HOME, so "~notes.txt" and "sub/~" stay plain names. A
  // missing final name is allowed, but a missing directory before it, or a file used as one, fails
  // at realpath.
  const Case cases[] = {
      {"$/file.txt", "$/file.txt"},
      {"$//sub/./inner.txt", "$/sub/inner.txt"},
      {"$/sub/../file.txt", "$/file.txt"},
      // ".." is taken lexically, before links are followed.
      {"$/linkdir/../file.txt", "$/file.txt"},
      {"$/link-to-file", "$/sub/inner.txt"},
      {"$/linkdir/new.txt", "$/deep/er/new.txt"},
      {"$/new.txt", "$/new.txt"},
      {"file.txt", "$/file.txt"},
      {"./sub/../new.txt", "$/new.txt"},
      {"~", "$/home"},
      {"~/", "$/home"},
      {"~/notes.txt", "$/home/notes.txt"},
      {"~/../file.txt", "$/file.txt"},
      {"~notes.txt", "$/~notes.txt"},
      {"sub/~", "$/sub/~"},
      {"$/dangling", "error: 软链接目标不存在: $/dangling"},
      {"$/sub/../dangling", "error: 软链接目标不存在: $/dangling"},
      {"$/nodir/new.txt", "error: realpath $/nodir: No such file or directory"},
      {"$/file.txt/x", "error: realpath $/file.txt/x: Not a directory"},
      {"", "error: 文件路径不能为空"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = Resolve(expand(c.input));
    // A success and a failure render into one string, so a table row can expect either.
    EXPECT_EQ(got ? *got : "error: " + got.error().Message(), expand(c.want)) << c.input;
  }
}

TEST_F(PathTest, MissingDirectoryIsNotExistError) {
  Result<Document> doc = Open(dir_ / "nodir/new.txt");
  ASSERT_FALSE(doc);
  EXPECT_TRUE(doc.error().IsNotExist()) << doc.error().Message();
}

// Without HOME the tilde forms fail, while "~x" is an ordinary relative name and still resolves.
TEST_F(PathTest, HomeWithoutHomeSettingFails) {
  ::unsetenv("HOME");
  EXPECT_FALSE(Resolve("~/notes.txt"));
  EXPECT_FALSE(Resolve("~"));
  EXPECT_TRUE(Resolve("~x"));
}

// A missing file is a new, empty document with the revision "missing", and opening it leaves
// nothing on disk.
TEST_F(PathTest, MissingFileGivesNewDocumentWithoutCreatingIt) {
  Result<Document> doc = Open("linkdir/new.txt");
  ASSERT_TRUE(doc) << doc.error().Message();
  EXPECT_EQ(doc->Path, dir_ / "deep/er/new.txt");
  EXPECT_EQ(doc->Name, "new.txt");
  EXPECT_EQ(doc->Content, "");
  EXPECT_EQ(doc->Encoding, "UTF-8");
  EXPECT_EQ(doc->EOL, "LF");
  EXPECT_EQ(doc->Revision, "missing");
  EXPECT_EQ(doc->Size, 0);
  EXPECT_FALSE(ReadFile(dir_ / "deep/er/new.txt"));
}

// The link is followed: both path and name are those of the target, not of the link.
TEST_F(PathTest, SymlinkLoadsTargetUnderItsOwnName) {
  Result<Document> doc = Open(dir_ / "link-to-file");
  ASSERT_TRUE(doc) << doc.error().Message();
  EXPECT_EQ(doc->Path, dir_ / "sub/inner.txt");
  EXPECT_EQ(doc->Name, "inner.txt");
  EXPECT_EQ(doc->Content, "inner\n");
}

TEST_F(PathTest, HomeForms) {
  // "~" resolves to the home directory itself, which is refused as not a regular file.
  EXPECT_EQ(describe(Open("~")), "error: " + kNotRegular);
  Result<Document> doc = Open("~/notes.txt");
  ASSERT_TRUE(doc) << doc.error().Message();
  EXPECT_EQ(doc->Path, dir_ / "home/notes.txt");
  EXPECT_EQ(doc->Content, "notes\n");
}

TEST_F(PathTest, DanglingLinkIsRefusedNotCreated) {
  EXPECT_EQ(describe(Open("dangling")), "error: 软链接目标不存在: " + (dir_ / "dangling"));
  EXPECT_FALSE(ReadFile(dir_ / "nowhere"));
}

TEST(Open, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  EXPECT_EQ(describe(Open(dir.path())), "error: " + kNotRegular);
  EXPECT_EQ(describe(Open("/dev/null")), "error: " + kNotRegular);
}

// If Open waited for a writer, the 5-second alarm would kill the child and the text would name the
// signal instead.
TEST(Open, NamedPipeIsRefusedWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // No writer ever comes: opening the pipe would hang until the alarm.
  const std::string got = RunInChild([&] { return describe(Open(fifo)); },
                                     ChildOptions{.as_nobody = false, .timeout_seconds = 5});
  EXPECT_EQ(got, "error: " + kNotRegular);
}

TEST(Open, PermissionDeniedIsTheSystemErrorNotANewDocument) {
  // Only root can give the child uid 65534, which then has no access to the 0600 file the parent
  // created.
  if (!testing::IsRoot()) GTEST_SKIP() << "needs root to drop to uid 65534";
  TempDir dir;
  const std::string path = dir / "secret.txt";
  WriteFile(path, "private\n", 0600);
  const std::string got = RunInChild(
      [&] {
        Result<Document> doc = Open(path);
        if (doc) return std::string("loaded, revision ") + doc->Revision;
        return std::to_string(doc.error().Errno()) + " " + doc.error().Message();
      },
      ChildOptions{.as_nobody = true});
  // The failure carries EACCES and names the open call, showing a denied file is not mistaken for
  // a missing one.
  EXPECT_EQ(got, std::to_string(EACCES) + " open " + path + ": " + std::strerror(EACCES));
}

TEST(Read, ReportsTheOpenedFilesInformation) {
  TempDir dir;
  const std::string path = dir / "f";
  WriteFile(path, "abc", 0640);
  struct stat st = testing::Lstat(path);
  Result<FileBytes> file = readRegular(path);
  ASSERT_TRUE(file) << file.error().Message();
  EXPECT_EQ(file->Bytes, "abc");
  EXPECT_EQ(file->Info.Size, 3);
  EXPECT_EQ(file->Info.Mode & 07777, 0640u);
  EXPECT_EQ(file->Info.Uid, st.st_uid);
  EXPECT_EQ(file->Info.Gid, st.st_gid);
  EXPECT_EQ(file->Info.Modified, static_cast<int64_t>(st.st_mtim.tv_sec));

  // The missing file fails at stat, before any open, and still counts as not existing.
  Result<FileBytes> missing = readRegular(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotExist());
  EXPECT_EQ(missing.error().Message(), "stat " + (dir / "missing") + ": No such file or directory");
}

}  // namespace
}  // namespace tarvo::document
