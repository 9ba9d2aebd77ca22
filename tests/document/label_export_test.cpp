#include "document/label_export.h"

#include <gtest/gtest.h>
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

// A side label file shows what its recording holds to no one the recording
// keeps out; a file exported elsewhere keeps the mode it had, or 0644.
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
      {"private recording, open label file", 0600, 0644, 022, 0600},
      {"group-readable recording", 0640, std::nullopt, 022, 0640},
      {"open recording", 0644, std::nullopt, 022, 0644},
      {"open recording, narrow umask", 0644, std::nullopt, 077, 0600},
      {"a narrower label file stays narrow", 0644, 0600, 022, 0600},
      {"group may write where the recording lets it", 0664, 0666, 002, 0664},
      {"others read where the recording lets them", 0604, std::nullopt, 0, 0604},
      {"read-only recording: the owner still writes", 0400, std::nullopt, 022, 0600},
      {"unreadable to its owner", 0200, 0644, 022, 0200},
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

// Labels exported over a label file shared by an ACL keep its owner, group,
// mode and ACL: its group, which only reads (though the mask shows rw),
// writes no more after than before, whoever exports, with the recording
// beside it or without. Where the file is another user's and the new one
// can take no ACL, nothing is written.
TEST(LabelExport, LabelsWrittenOverAFileKeepEveryUsersRightsToIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  constexpr unsigned kOwner = 4601, kGroup = 4600, kNamed = 4602, kGroupMate = 4603, kStranger = 4604;
  const std::vector<VadTest::CProbeUser> users = {
      {"owner", kOwner, {kOwner}},
      {"named user", kNamed, {kNamed}},
      {"group mate", kGroupMate, {kGroupMate, kGroup}},
      {"stranger", kStranger, {kStranger}},
  };
  const char* const acl = "u::rw,u:4602:rw,g::r,m::rw,o::-";
  const struct {
    const char* name;
    unsigned exporter;
    bool besideRecording;
    bool noAcls;
    bool written;
  } cases[] = {
      {"the owner exports", kOwner, false, false, true},
      {"the named user exports", kNamed, false, false, true},
      {"the owner writes the side label file", kOwner, true, false, true},
      {"root exports", 0, false, false, true},
      {"the named user exports where no ACL can be given", kNamed, false, true, false},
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
      if (!VadTest::SetAclText(file, acl)) GTEST_SKIP() << "the scratch folder's filesystem takes no ACLs";
    }
    const std::string before = VadTest::KernelRightsTable(users, path);
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          // The owner is in the file's group, and may give it that group.
          const gid_t groups[] = {static_cast<gid_t>(c.exporter), kGroup};
          if (::setgroups(c.exporter == kOwner ? 2 : 1, groups) != 0 || ::setgid(c.exporter) != 0 ||
              ::setuid(c.exporter) != 0)
            return "not the exporter";
          if (c.noAcls && !VadTest::FailSyscalls({SYS_fsetxattr}, ENOTSUP)) return "no filter";
          const std::optional<CRecordingAccess> beside =
              c.besideRecording ? std::optional<CRecordingAccess>(ReadRecordingAccess(recording)) : std::nullopt;
          return context.WriteLabelFile(path, 16000, nullptr, beside) ? "written" : "not written";
        },
        status);
    if (answer == "no filter") GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(answer, c.written ? "written" : "not written");
    EXPECT_EQ(VadTest::ReadFile(path), c.written ? "0.000000\t1.002500\ta\r\n" : "old\n");
    EXPECT_EQ(VadTest::KernelRightsTable(users, path), before) << VadTest::AclTextOf(path);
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
