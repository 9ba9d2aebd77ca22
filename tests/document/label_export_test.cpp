#include "document/label_export.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/label_file.h"
#include "tests/document/document_test_support.h"
#include "tests/support/acl_text.h"
#include "tests/support/child_process.h"
#include "tests/support/kernel_rights.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_reader.h"

namespace {

TEST(LabelExport, TimesGoToTheGridOfTenMillisecondsOffsetByTwelveAndAHalf) {
  struct Case {
    std::int64_t frame;
    int rate;
    const char* text;
  };
  const Case cases[] = {
      {0, 16000, "0.000000"},     {1600, 16000, "0.102500"}, {80, 16000, "0.002500"},
      {16000, 16000, "1.002500"}, {1, 16000, "0.002500"},    {44100 * 3600, 44100, "3600.002500"},
      // The last frame a cue point can name, and frames before the start.
      {4294967295, 16000, "268435.452500"}, {-1, 16000, "0.002500"}, {-160, 16000, "-0.007500"},
      {-16000, 16000, "-0.997500"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLabelTime(c.frame, c.rate), c.text) << c.frame;
}

RiffWave::CRiffWaveModel ModelWith(const std::vector<DocTest::Mark>& marks, std::uint32_t frames) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "m.wav").string();
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, frames, marks));
  return RiffWave::ReadRiffWave(path);
}

TEST(LabelExport, SegmentsRunFromALabelledMarkToTheNextOrTheEnd) {
  struct Case {
    const char* name;
    std::vector<DocTest::Mark> marks;
    std::string file;
  };
  const Case cases[] = {
      {"two labels", {{0, "a"}, {16000, "b"}}, "0.000000\t1.002500\ta\r\n1.002500\t2.002500\tb\r\n"},
      {"an unlabelled mark between changes nothing", {{0, "a"}, {8000, ""}, {16000, "b"}},
       "0.000000\t1.002500\ta\r\n1.002500\t2.002500\tb\r\n"},
      {"marks before the first label belong to none", {{800, ""}, {16000, "b"}}, "1.002500\t2.002500\tb\r\n"},
      {"no labels: nothing", {{0, ""}, {16000, ""}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CLabelExportContext context(ModelWith(c.marks, 32000), "x.wav");
    EXPECT_EQ(context.FormatLabelFile(16000), c.file);
  }
}

TEST(LabelExport, WritingReplacesTheFileWholeOrNotAtAll) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "x.lab").string();
  VadTest::WriteFile(path, "old\n");
  const CLabelExportContext context(ModelWith({{0, "a\r\nb"}}, 16000), "x.wav");
  std::size_t replaced = 0;
  ASSERT_TRUE(context.WriteLabelFile(path, 16000, &replaced));
  EXPECT_EQ(VadTest::ReadFile(path), "0.000000\t1.002500\ta  b\r\n");
  EXPECT_EQ(replaced, 1u);
  // Only the label file is left in the folder.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) entries += entry.path() != path;
  EXPECT_EQ(entries, 0);
  // A folder that cannot be: the old file stays.
  EXPECT_FALSE(context.WriteLabelFile((folder / "x.lab" / "y.lab").string(), 16000));
  EXPECT_EQ(VadTest::ReadFile(path), "0.000000\t1.002500\ta  b\r\n");
}

// Without a rate every time would read 0: the writer writes nothing, for a
// side label file or any other, and an earlier file stays as it was.
TEST(LabelExport, NoLabelFileIsWrittenAtARateOf0) {
  const CLabelExportContext context(ModelWith({{0, "a"}, {8000, "b"}}, 16000), "x.wav");
  for (const std::optional<CRecordingAccess>& recording :
       {std::optional<CRecordingAccess>(), std::optional<CRecordingAccess>(static_cast<mode_t>(0644))}) {
    SCOPED_TRACE(recording ? "beside a recording" : "exported");
    VadTest::ScratchFolder folder;
    const std::string fresh = (folder / "new.lab").string();
    const std::string earlier = (folder / "old.lab").string();
    VadTest::WriteFile(earlier, "old\n");
    EXPECT_FALSE(context.WriteLabelFile(fresh, 0, nullptr, recording));
    EXPECT_FALSE(context.WriteLabelFile(earlier, 0, nullptr, recording));
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(VadTest::ReadFile(earlier), "old\n");
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) entries += entry.path() != earlier;
    EXPECT_EQ(entries, 0);
  }
}

// A new side label file shows what its recording holds to no one the
// recording keeps out; a label file there already, beside a recording or
// exported elsewhere, is replaced by its twin and keeps the mode it had; a
// new export takes 0644.
TEST(LabelExport, ALabelFileBesideARecordingIsNoMoreOpenThanTheRecording) {
  struct Case {
    const char* name;
    std::optional<mode_t> recording;
    std::optional<mode_t> earlier;  // the label file already there
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {"exported elsewhere: new", std::nullopt, std::nullopt, 077, 0644},
      {"exported elsewhere: the earlier mode", std::nullopt, 0606, 022, 0606},
      {"private recording, no label file", 0600, std::nullopt, 022, 0600},
      {"private recording, open label file: its twin", 0600, 0644, 022, 0644},
      {"group-readable recording", 0640, std::nullopt, 022, 0640},
      {"open recording", 0644, std::nullopt, 022, 0644},
      {"open recording, narrow umask", 0644, std::nullopt, 077, 0600},
      {"a narrower label file stays narrow", 0644, 0600, 022, 0600},
      {"a new one is no wider than a label file: 0644 at most", 0664, std::nullopt, 002, 0644},
      {"a label file there keeps its group's write", 0644, 0666, 022, 0666},
      {"others read where the recording lets them", 0604, std::nullopt, 0, 0604},
      {"read-only recording: the owner still writes", 0400, std::nullopt, 022, 0600},
      {"unreadable to its owner", 0200, std::nullopt, 022, 0200},
  };
  const CLabelExportContext context(ModelWith({{0, "a"}}, 16000), "x.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / "x.lab").string();
    if (c.earlier) {
      VadTest::WriteFile(path, "old\n");
      ASSERT_EQ(::chmod(path.c_str(), *c.earlier), 0);
    }
    const mode_t mask = ::umask(c.umask);
    const bool written = context.WriteLabelFile(path, 16000, nullptr, c.recording);
    ::umask(mask);
    ASSERT_TRUE(written);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << (info.st_mode & 07777);
    if (info.st_mode & S_IRUSR) {
      EXPECT_EQ(VadTest::ReadFile(path), "0.000000\t1.002500\ta\r\n");
    }
  }
}

TEST(LabelExport, EveryLabelReadsBackWholeWithASpaceForEachTabOrLineBreak) {
  const std::string longLabel = std::string(299, 'x') + "y";
  const CLabelExportContext context(
      ModelWith({{0, "a\tb"}, {3200, longLabel}, {6400, "c\r\nd\n"}, {9600, "two words"}}, 16000), "x.wav");
  std::size_t replaced = 0;
  const std::string file = context.FormatLabelFile(16000, &replaced);
  EXPECT_EQ(replaced, 2u);
  // Three fields on every line, whatever the labels held.
  std::size_t lines = 0;
  for (std::size_t at = 0; at < file.size(); at = file.find("\r\n", at) + 2, ++lines) {
    const std::string line = file.substr(at, file.find("\r\n", at) - at);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 4u);
  CLabelFileReport skips;
  const std::vector<CLabelFileEntry> entries = ParseLabelFileText(file, 16000, 16000, &skips);
  EXPECT_FALSE(skips.Any());
  std::vector<std::string> labels;
  for (const CLabelFileEntry& entry : entries) labels.push_back(entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"a b", longLabel, "c  d ", "two words"}));
  EXPECT_NE(DescribeReplacedLabelBreaks(2).find("2 個"), std::string::npos);
  // Labels without them leave nothing to tell.
  CLabelExportContext(ModelWith({{0, "plain"}}, 16000), "x.wav").FormatLabelFile(16000, &replaced);
  EXPECT_EQ(replaced, 0u);
}

const char* KindName(CLabelWriteFailure::Kind kind) {
  switch (kind) {
    case CLabelWriteFailure::Kind::kNone: return "written";
    case CLabelWriteFailure::Kind::kNotWritable: return "not writable";
    case CLabelWriteFailure::Kind::kNoTwin: return "no twin";
    case CLabelWriteFailure::Kind::kLinkRefused: return "link refused";
    case CLabelWriteFailure::Kind::kNameChanged: return "name changed";
    case CLabelWriteFailure::Kind::kNotRegular: return "not a regular file";
    case CLabelWriteFailure::Kind::kNoSafeReplace: return "no safe replace";
    case CLabelWriteFailure::Kind::kFailed: return "failed";
  }
  return "?";
}

// Labels written over a label file shared by an ACL: an export replaces it
// only by a file just like it (owner, group, mode and ACL), which only its
// owner in its group, or root, can make; a side label file only where the
// user may write it. Anyone else is refused, told whose the file is, and
// the file keeps its bytes and every user's rights, as the kernel answers.
TEST(LabelExport, LabelsWrittenOverAFileKeepEveryUsersRightsToIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  constexpr unsigned kOwner = 4601, kGroup = 4600, kNamed = 4602, kGroupMate = 4603, kStranger = 4604;
  const std::vector<VadTest::CProbeUser> users = {
      {"owner", kOwner, {kOwner}},
      {"named user", kNamed, {kNamed}},
      {"group mate", kGroupMate, {kGroupMate, kGroup}},
      {"stranger", kStranger, {kStranger}},
      {"unlisted", 4999, {4999, kGroup}},
  };
  const char* const shared = "u::rw,u:4602:rw,g::r,m::rw,o::-";
  const char* const readOnly = "u::rw,g::r,o::r";
  const struct {
    const char* name;
    const char* acl;
    unsigned exporter;
    bool besideRecording;
    bool noAcls;
    const char* outcome;
  } cases[] = {
      {"the owner exports", shared, kOwner, false, false, "written"},
      {"the named user exports", shared, kNamed, false, false, "no twin"},
      {"the owner writes the side label file", shared, kOwner, true, false, "written"},
      {"root exports", shared, 0, false, false, "written"},
      {"the owner exports where no ACL can be given", shared, kOwner, false, true, "no twin"},
      {"a group mate exports over a file they may only read", readOnly, kGroupMate, false, false, "not writable"},
      {"a group mate's side label file over one they may only read", readOnly, kGroupMate, true, false,
       "not writable"},
  };
  // Its parent is opened to every user below: one of the test's own, never the
  // machine's temporary folder.
  VadTest::ScratchFolder outer;
  VadTest::ScopedEnv tmpdir("TMPDIR", outer.Path().c_str());
  VadTest::ScratchFolder scratch;
  ASSERT_EQ(::chmod(scratch.Path().parent_path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
  const CLabelExportContext context(ModelWith({{0, "a"}}, 16000), "x.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string recording = (scratch / "x.wav").string();
    const std::string path = (scratch / "x.lab").string();
    VadTest::WriteFile(recording, "RIFF");
    VadTest::WriteFile(path, "old\n");
    for (const std::string& file : {recording, path}) {
      ASSERT_EQ(::chown(file.c_str(), kOwner, kGroup), 0);
      if (!VadTest::SetAclText(file, c.acl)) GTEST_SKIP() << "the scratch folder's filesystem takes no ACLs";
    }
    const std::string acl = VadTest::AclTextOf(path);
    const std::string before = VadTest::KernelRightsTable(users, path);
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          // The owner is in the file's group, and may give it that group.
          const gid_t groups[] = {static_cast<gid_t>(c.exporter), kGroup};
          const bool inGroup = c.exporter == kOwner || c.exporter == kGroupMate;
          if (::setgroups(inGroup ? 2 : 1, groups) != 0 || ::setgid(c.exporter) != 0 || ::setuid(c.exporter) != 0)
            return "not the exporter";
          if (c.noAcls && !VadTest::FailSyscalls({SYS_fsetxattr}, ENOTSUP)) return "no filter";
          const std::optional<CRecordingAccess> beside =
              c.besideRecording ? std::optional<CRecordingAccess>(ReadRecordingAccess(recording)) : std::nullopt;
          CLabelWriteFailure failure;
          const bool written = context.WriteLabelFile(path, 16000, nullptr, beside, &failure);
          if (written != (failure.kind == CLabelWriteFailure::Kind::kNone)) return "told otherwise";
          const std::string told = DescribeLabelWriteFailure(failure);
          // Whose the file is, by number where no database names the owner.
          if (!written && (told.find(path) == std::string::npos || told.find("4601") == std::string::npos))
            return "not told: " + told;
          return KindName(failure.kind);
        },
        status);
    if (answer == "no filter") GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(answer, c.outcome);
    const bool written = std::string(c.outcome) == "written";
    EXPECT_EQ(VadTest::ReadFile(path), written ? "0.000000\t1.002500\ta\r\n" : "old\n");
    EXPECT_EQ(VadTest::KernelRightsTable(users, path), before) << VadTest::AclTextOf(path);
    if (!c.besideRecording) {
      EXPECT_EQ(VadTest::AclTextOf(path), acl);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path())) {
      if (entry.path().filename().string()[0] == '.') left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// A label file's name is resolved once, links followed only as the
// kernel's link protection would: another user's link in a sticky folder
// everyone may write is refused, the user's own link leads to its file and
// stays a link, and a link swapped in while the file is written is never
// written through.
TEST(LabelExport, ALinkAtTheNameIsFollowedOnlyWhereTheKernelsProtectionWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's link is made as root";
  VadTest::ScratchFolder outer;
  VadTest::ScopedEnv tmpdir("TMPDIR", outer.Path().c_str());
  VadTest::ScratchFolder scratch;
  ASSERT_EQ(::chmod(scratch.Path().parent_path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 01777), 0);
  const std::string victim = (scratch / "theirs.lab").string();
  VadTest::WriteFile(victim, "theirs\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0666), 0);
  const std::string planted = (scratch / "planted.lab").string();
  std::filesystem::create_symlink(victim, planted);
  ASSERT_EQ(::lchown(planted.c_str(), 4611, 4611), 0);
  const std::string mine = (scratch / "mine.lab").string();
  VadTest::WriteFile(mine, "mine\n");
  ASSERT_EQ(::chown(mine.c_str(), 4612, 4612), 0);
  const std::string ownLink = (scratch / "own-link.lab").string();
  std::filesystem::create_symlink(mine, ownLink);
  ASSERT_EQ(::lchown(ownLink.c_str(), 4612, 4612), 0);
  const std::string swapped = (scratch / "swapped.lab").string();
  const CLabelExportContext context(ModelWith({{0, "a"}}, 16000), "x.wav");
  int status = -1;
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        const gid_t groups[] = {4612};
        if (::setgroups(1, groups) != 0 || ::setgid(4612) != 0 || ::setuid(4612) != 0) return "not the user";
        std::string told;
        CLabelWriteFailure failure;
        context.WriteLabelFile(planted, 16000, nullptr, std::nullopt, &failure);
        told += std::string(KindName(failure.kind)) + (failure.owner == 4611 ? " of 4611; " : "; ");
        context.WriteLabelFile(ownLink, 16000, nullptr, std::nullopt, &failure);
        told += std::string(KindName(failure.kind)) + "; ";
        // While the new file is written, a link to the victim takes the free name.
        SetLabelFileMadeHook([&](int) { std::filesystem::create_symlink(victim, swapped); });
        context.WriteLabelFile(swapped, 16000, nullptr, std::nullopt, &failure);
        SetLabelFileMadeHook({});
        return told + KindName(failure.kind);
      },
      status);
  EXPECT_EQ(answer, "link refused of 4611; written; name changed");
  EXPECT_EQ(VadTest::ReadFile(victim), "theirs\n");
  EXPECT_EQ(VadTest::ReadFile(mine), "0.000000\t1.002500\ta\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  EXPECT_TRUE(std::filesystem::is_symlink(ownLink));
  EXPECT_TRUE(std::filesystem::is_symlink(swapped));
}

// What stands at the name is looked at before anything opens it: a FIFO
// (with a reader waiting), a folder or a device is never opened for
// writing and is told as no regular file; a link or FIFO put at the name
// between the look and the open is told as the name changing, and its
// target stays as it was.
TEST(LabelExport, OnlyARegularFileAtTheNameIsEverOpenedForWriting) {
  const CLabelExportContext context(ModelWith({{0, "a"}}, 16000), "x.wav");
  VadTest::ScratchFolder scratch;
  const std::string victim = (scratch / "victim.lab").string();
  VadTest::WriteFile(victim, "victim\n");
  enum class Put { kFifo, kFolder, kDevice, kLinkAfterLook, kFifoAfterLook };
  const struct {
    const char* what;
    Put put;
    const char* told;
  } cases[] = {
      {"a FIFO with a reader", Put::kFifo, "not a regular file"},
      {"a folder", Put::kFolder, "not a regular file"},
      {"a device", Put::kDevice, "not a regular file"},
      {"a link put there after the look", Put::kLinkAfterLook, "name changed"},
      {"a FIFO put there after the look", Put::kFifoAfterLook, "name changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (scratch / (std::to_string(&c - cases) + ".lab")).string();
    int reader = -1;
    switch (c.put) {
      case Put::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        break;
      case Put::kFolder: std::filesystem::create_directory(path); break;
      case Put::kDevice: break;
      case Put::kLinkAfterLook:
      case Put::kFifoAfterLook: VadTest::WriteFile(path, "old\n"); break;
    }
    const std::string named = c.put == Put::kDevice ? "/dev/null" : path;
    if (c.put == Put::kLinkAfterLook || c.put == Put::kFifoAfterLook) {
      SetLabelFileLookedHook([&] {
        std::filesystem::remove(path);
        if (c.put == Put::kLinkAfterLook) {
          std::filesystem::create_symlink(victim, path);
        } else {
          ::mkfifo(path.c_str(), 0666);
          reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
      });
    }
    CLabelWriteFailure failure;
    EXPECT_FALSE(context.WriteLabelFile(named, 16000, nullptr, std::nullopt, &failure));
    SetLabelFileLookedHook({});
    EXPECT_STREQ(KindName(failure.kind), c.told);
    EXPECT_NE(DescribeLabelWriteFailure(failure).find(named), std::string::npos) << DescribeLabelWriteFailure(failure);
    if (reader >= 0) {
      // No writer ever came: the reader finds the pipe empty and closed.
      char byte = 0;
      EXPECT_EQ(::read(reader, &byte, 1), 0);
      ::close(reader);
    }
    EXPECT_EQ(VadTest::ReadFile(victim), "victim\n");
  }
}

// A label file with other hard links is written in place: every name reads
// the new labels, none keeps the old ones, and the file stays one.
TEST(LabelExport, ALabelFileWithOtherNamesIsWrittenInPlaceForAllOfThem) {
  const CLabelExportContext context(ModelWith({{0, "a"}}, 16000), "x.wav");
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "a side label file" : "an export");
    VadTest::ScratchFolder scratch;
    const std::string path = (scratch / "x.lab").string();
    const std::string other = (scratch / "copy.lab").string();
    VadTest::WriteFile(path, "an older and longer label file\n");
    std::filesystem::create_hard_link(path, other);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::optional<CRecordingAccess> recording;
    if (beside) recording = CRecordingAccess(static_cast<mode_t>(0644));
    ASSERT_TRUE(context.WriteLabelFile(path, 16000, nullptr, recording));
    EXPECT_EQ(VadTest::ReadFile(path), "0.000000\t1.002500\ta\r\n");
    EXPECT_EQ(VadTest::ReadFile(other), "0.000000\t1.002500\ta\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Path()), {}), 2);
  }
}

// Until its access is given, a label file being written is its owner's
// alone: a descriptor opened meanwhile by anyone else would read on
// whatever follows.
TEST(LabelExport, ALabelFileIsItsOwnersAloneUntilItsAccessIsGiven) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "x.lab").string();
  const CLabelExportContext context(ModelWith({{0, "a"}}, 16000), "x.wav");
  const struct {
    const char* name;
    std::optional<mode_t> recording;
    std::optional<mode_t> earlier;
    mode_t groupAndOthers;  // the file's at last
  } cases[] = {
      {"beside a recording, new", 0664, std::nullopt, 044},
      {"beside a recording, over an earlier file", 0664, 0664, 064},
      {"exported over an earlier file", std::nullopt, 0664, 064},
  };
  const mode_t mask = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.earlier) {
      VadTest::WriteFile(path, "old\n");
      ASSERT_EQ(::chmod(path.c_str(), *c.earlier), 0);
    }
    mode_t seen = 07777;
    SetLabelFileMadeHook([&seen](int fd) {
      struct stat info {};
      if (::fstat(fd, &info) == 0) seen = info.st_mode & 07777;
    });
    const bool written = context.WriteLabelFile(path, 16000, nullptr,
                                                c.recording ? std::optional<CRecordingAccess>(*c.recording)
                                                            : std::nullopt);
    SetLabelFileMadeHook({});
    ASSERT_TRUE(written);
    EXPECT_EQ(seen & 077, 0u) << std::oct << seen;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, c.groupAndOthers) << std::oct << info.st_mode;
  }
  ::umask(mask);
}

}  // namespace
