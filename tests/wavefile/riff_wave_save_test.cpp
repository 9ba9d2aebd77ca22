/*
 * Tests saving a RIFF WAVE model, both as a full save and through the streaming writer, by writing
 * files, reading them back and comparing. Each model comes from a table of builders that take a
 * Sources object, whose scratch files supply the sample region and the raw chunk bodies. Content
 * strips every position and size and swaps regions and raw bodies for their bytes, so a model read
 * from disk can be compared with the one that was saved. Other tests cover chunk order and
 * padding, records that are left out, errors raised as CSaveFailure, and how the writer opens and
 * closes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/riff_wave_writer.h"
#include "wavefile/save_failure.h"

namespace {

using namespace std::string_literals;
using RiffWave::CChunkBase;
using RiffWave::CLabelRecord;
using RiffWave::CRawChunk;
using RiffWave::CRiffWaveModel;
using RiffWave::CSaveFailure;
using RiffWave::MakeFourCC;
using VadTest::Chunk;
using VadTest::Le32;
using VadTest::List;
using VadTest::Riff;
using WaveTest::At32;
using WaveTest::Codes;
using WaveTest::RegionBytes;
using WaveTest::TopChunk;
using WaveTest::TopChunks;

// Saves `model` to `path` and returns the file's bytes.
std::string SaveTo(CRiffWaveModel& model, const std::string& path) {
  // The helper returns a value, so it uses EXPECT_* rather than ASSERT_*, which gtest only allows
  // in void functions. SaveFull is called with its default entry-position mode, so the model's
  // heads get updated.
  WideUse::CFileStream stream;
  EXPECT_TRUE(stream.Open(path, "w"));
  model.SaveFull(stream);
  EXPECT_TRUE(stream.Close());
  return VadTest::ReadFile(path);
}

// What a model says, apart from where its records lie: positions and sizes
// of the heads are cleared, and regions and raw bodies are replaced by
// their bytes.
struct Content {
  // A copy that the constructor normalises, leaving the source model untouched.
  CRiffWaveModel model;
  // Filled in visiting order: the data region, then each file body, then adtl others, lists and
  // others. Comparing two vectors therefore checks both the bytes and their order.
  std::vector<std::string> bytes;

  explicit Content(const CRiffWaveModel& from) : model(from) {
    auto clear = [](CChunkBase& head) {
      head.position = 0;
      head.size = 0;
    };
    // The size becomes the number of bytes actually read back, and the region is closed. After
    // that, model equality no longer depends on which file backs the region.
    auto region = [this](RiffWave::CDataChunk& r) {
      bytes.push_back(RegionBytes(r));
      r.position = 0;
      r.size = static_cast<std::uint32_t>(bytes.back().size());
      r.Close();
    };
    // Reads the whole source file and keeps only this chunk's body; with no source the body counts
    // as empty. The path and offset are cleared, but bodyLength is kept in the model comparison.
    auto raw = [this, &clear](CRawChunk& r) {
      const std::string source = VadTest::ReadFile(r.source.sourcePath);
      bytes.push_back(r.source.hasSource ? source.substr(r.source.bodyOffset, r.source.bodyLength) : "");
      clear(r);
      r.source.sourcePath.clear();
      r.source.bodyOffset = 0;
    };
    CRiffWaveModel& m = model;
    clear(m.riff);
    clear(m.format);
    region(m.data);
    clear(m.cue);
    // Cue points, playlist segments and each adtl sub-record carry their own positions, so those
    // are cleared as well as the list heads.
    for (auto& point : m.cue.points) point.position = 0;
    clear(m.playlist);
    for (auto& segment : m.playlist.segments) segment.position = 0;
    clear(m.voza);
    clear(m.adtl);
    for (auto& label : m.adtl.labels) clear(label);
    for (auto& note : m.adtl.notes) clear(note);
    for (auto& text : m.adtl.texts) clear(text);
    for (auto& file : m.adtl.files) {
      clear(file);
      // A file record has both a head and a body region; the body is compared by its bytes.
      region(file.body);
    }
    for (auto& other : m.adtl.others) raw(other);
    for (auto& list : m.lists) raw(list);
    for (auto& other : m.others) raw(other);
  }
};

void ExpectSameContent(const CRiffWaveModel& actual, const CRiffWaveModel& expected, const std::string& name) {
  // The name ties each failure message to its table entry.
  const Content a(actual), e(expected);
  EXPECT_TRUE(a.model == e.model) << name;
  EXPECT_EQ(a.bytes, e.bytes) << name;
}

// Source files for models built in memory.
struct Sources {
  // Declared first, so it exists before the three paths below are built from it.
  VadTest::ScratchFolder folder;
  std::string samples = (folder / "samples").string();
  std::string text = (folder / "text").string();
  std::string raw = (folder / "raw").string();

  Sources() {
    std::string pcm;
    // 3001 bytes, where byte i is i*7 truncated to char. Base opens samples at offset 1, so the
    // largest region used (3000 bytes) ends exactly at the end of the file.
    for (int i = 0; i < 3001; ++i) pcm.push_back(static_cast<char>(i * 7));
    VadTest::WriteFile(samples, pcm);
    VadTest::WriteFile(text, "labelled text");
    // A list body at 0 (18 bytes), then bodies of 3 and 15 bytes.
    VadTest::WriteFile(raw, "INFO" + Chunk("INAM", "title") + "odd" + "body of a chunk");
  }

  // Builds a present raw chunk whose size is `length` and whose body is taken from the raw file at
  // `offset`. "INFO" plus the padded INAM chunk (8+5+1) makes 18 bytes, so "odd" sits at 18 and
  // the 15-byte body at 21.
  CRawChunk Raw(const char (&code)[5], std::int64_t offset, std::uint32_t length) const {
    CRawChunk chunk;
    chunk.present = true;
    chunk.code = MakeFourCC(code);
    chunk.size = length;
    chunk.source = {length, true, raw, offset, {}, {}, {}};
    return chunk;
  }
};

// A PCM model at 16000 Hz. For 2 channels at 24 bits, nBlockAlign is 2*24/8 = 6 and
// nAvgBytesPerSec is 96000. A data region exists only when dataBytes > 0, and it is read from the
// samples file starting at byte 1.
CRiffWaveModel Base(const Sources& sources, std::uint16_t channels, std::uint16_t bits, std::uint32_t dataBytes) {
  CRiffWaveModel model;
  model.riff.present = true;
  model.riff.formType = RiffWave::kFourCCWave;
  model.format.present = true;
  model.format.wFormatTag = 1;
  model.format.nChannels = channels;
  model.format.nSamplesPerSec = 16000;
  model.format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  model.format.nAvgBytesPerSec = 16000u * model.format.nBlockAlign;
  model.format.wBitsPerSample = bits;
  if (dataBytes > 0) {
    model.data.present = true;
    model.data.size = dataBytes;
    model.data.Open(sources.samples, 1);
  }
  return model;
}

// A present cue point; every field other than id and offset keeps its default.
RiffWave::CCuePoint Point(std::uint32_t id, std::uint32_t offset) {
  RiffWave::CCuePoint point;
  point.present = true;
  point.id = id;
  point.dwSampleOffset = offset;
  return point;
}

CLabelRecord Label(std::uint32_t cueId, const std::string& text) {
  CLabelRecord label(cueId, text);
  label.present = true;
  return label;
}

// Marks the adtl list only; callers set which sub-record kinds it holds.
void MarkList(CRiffWaveModel& model) {
  model.adtl.present = true;
  model.adtl.listType = RiffWave::kFourCCAdtl;
}

// Models that a save and a read must carry through unchanged.
std::vector<std::pair<std::string, std::function<CRiffWaveModel(const Sources&)>>> ModelTable() {
  // Every builder reads its files from the Sources of the test that calls it, so the models stay
  // valid only while that object lives.
  return {
      {"format only", [](const Sources& s) { return Base(s, 1, 16, 0); }},
      {"odd data, empty cue",
       [](const Sources& s) {
         // 1001 bytes is odd, so the save must add a pad byte. The cue chunk is present but holds
         // no points.
         CRiffWaveModel m = Base(s, 1, 8, 1001);
         m.cue.present = true;
         return m;
       }},
      {"extended format",
       [](const Sources& s) {
         CRiffWaveModel m = Base(s, 2, 24, 3000);
         // 0xFFFE is the extensible format tag; the 24-byte extension is expected to come back
         // exactly as given.
         m.format.wFormatTag = 0xFFFE;
         m.format.extension = {22, 0, 24, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 16, 0, 128, 0, 0, 170, 0, 56, 155, 113};
         return m;
       }},
      {"odd extension",
       [](const Sources& s) {
         CRiffWaveModel m = Base(s, 1, 16, 2);
         // An extension of odd length.
         m.format.extension = {1, 2, 3};
         return m;
       }},
      {"marks and labels",
       [](const Sources& s) {
         // 3000 bytes of 16-bit mono is 1500 samples, so offset 1500 lies one past the last
         // sample. The points are added out of id order.
         CRiffWaveModel m = Base(s, 1, 16, 3000);
         m.cue.present = true;
         m.cue.AddCuePoint(Point(3, 1499));
         m.cue.AddCuePoint(Point(1, 0));
         m.cue.AddCuePoint(Point(2, 1500));  // at the very end
         MarkList(m);
         m.adtl.hasLabels = true;
         m.adtl.labels = {Label(3, "mark"), Label(1, ""), Label(2, "\x82\xA0\x82\xA2")};  // two odd bodies
         m.voza.present = true;
         m.voza.date = "2025/01/01";
         m.voza.time = "00:00:00";
         // Seven characters plus 25 NULs make 32 bytes, the same length as the comment in the
         // "every record" entry.
         m.voza.comment = "comment" + std::string(25, '\0');
         return m;
       }},
      {"every record",
       [](const Sources& s) {
         CRiffWaveModel m = Base(s, 2, 16, 2000);
         m.cue.present = true;
         m.cue.AddCuePoint(Point(1, 10));
         m.playlist.present = true;
         // Two default segments; only the second is given a length.
         m.playlist.segments.resize(2);
         m.playlist.segments[0].present = m.playlist.segments[1].present = true;
         m.playlist.segments[1].length = 99;
         m.voza.present = true;
         m.voza.date = "2025/02/03";
         m.voza.time = "04:05:06";
         m.voza.comment = std::string(32, 'c');
         MarkList(m);
         m.adtl.hasLabels = m.adtl.hasNotes = m.adtl.hasTexts = m.adtl.hasFiles = true;
         m.adtl.labels = {Label(1, "label")};
         m.adtl.notes = {Label(1, "a note"), Label(1, "")};
         RiffWave::CLtxtRecord text;
         text.present = true;
         text.cueId = 1;
         text.sampleLength = 20;
         text.purpose = MakeFourCC("rgn ");
         text.codePage = 932;
         text.text = "labelled text";
         m.adtl.texts.push_back(text);
         RiffWave::CFileRecord file;
         file.present = true;
         file.cueId = 1;
         file.mediaType = 7;
         file.headerLine = "notes.txt";
         file.body.size = 5;
         // Five bytes from the start of the text file, which reads "label".
         file.body.Open(s.text, 0);
         m.adtl.files.push_back(file);
         // Raw bodies from the raw file: "odd" inside adtl, the 18-byte INFO list body, and two
         // "abcd" chunks sharing one code.
         m.adtl.others.push_back(s.Raw("odd ", 18, 3));
         m.lists.push_back(s.Raw("INFO", 0, 18));
         m.others.push_back(s.Raw("abcd", 21, 15));
         m.others.push_back(s.Raw("abcd", 18, 3));
         return m;
       }},
  };
}

TEST(SaveFull, ModelsComeBackAsTheyWere) {
  for (const auto& [name, make] : ModelTable()) {
    // The temporary folder and the Sources are made again on every pass, so each model gets fresh
    // files.
    WaveTest::ScopedTempDir temp;
    Sources sources;
    CRiffWaveModel model = make(sources);
    // Taken before the save, because saving rewrites the positions in the heads.
    const CRiffWaveModel original = model;
    // The predicted size must equal what is actually written.
    const std::uint64_t predicted = model.GetFullSaveSize();
    const std::string path = (sources.folder / "saved.wav").string();
    const std::string bytes = SaveTo(model, path);
    EXPECT_EQ(bytes.size(), predicted) << name;
    // The RIFF size at byte 4 counts everything after the 8-byte RIFF header.
    EXPECT_EQ(At32(bytes, 4), bytes.size() - 8) << name;
    const CRiffWaveModel read = RiffWave::ReadRiffWave(path);
    ExpectSameContent(read, original, name);
    // The heads of the saved model now say where its records lie.
    EXPECT_EQ(model.format.position, read.format.position) << name;
    EXPECT_EQ(model.data.position, read.data.position) << name;
    EXPECT_EQ(model.cue.position, read.cue.position) << name;
    EXPECT_EQ(model.adtl.position, read.adtl.position) << name;
    // Indexing read's points this way relies on ExpectSameContent having found the same number of
    // points.
    for (std::size_t i = 0; i < model.cue.points.size(); ++i) {
      EXPECT_EQ(model.cue.points[i].position, read.cue.points[i].position) << name;
    }
    // A file we wrote, read and saved again, is the same file.
    CRiffWaveModel again = read;
    EXPECT_EQ(again.GetFullSaveSize(), bytes.size()) << name;
    EXPECT_EQ(SaveTo(again, (sources.folder / "again.wav").string()), bytes) << name;
  }
}

// A copy saved only to be written leaves its marks and labels where they
// were: the same file, and the copy's lists still those of the model it was
// copied from, shared.
TEST(SaveFull, WithoutEntryPositionsTheSameFileAndTheMarksStayShared) {
  for (const auto& [name, make] : ModelTable()) {
    WaveTest::ScopedTempDir temp;
    Sources sources;
    CRiffWaveModel stored = make(sources);
    const CRiffWaveModel original = stored;
    CRiffWaveModel skipped = original;
    // A normal save gives the reference bytes and the positions to compare against.
    const std::string expected = SaveTo(stored, (sources.folder / "stored.wav").string());
    WideUse::CFileStream stream;
    ASSERT_TRUE(stream.Open((sources.folder / "skipped.wav").string(), "w"));
    // Same output as a normal save, but in kSkip mode the cue point and label lists must keep the
    // version they had when copied from original. The cue and adtl heads still receive their
    // positions.
    skipped.SaveFull(stream, RiffWave::EntryPositions::kSkip);
    ASSERT_TRUE(stream.Close());
    EXPECT_EQ(VadTest::ReadFile((sources.folder / "skipped.wav").string()), expected) << name;
    EXPECT_EQ(skipped.cue.points.GetVersion(), original.cue.points.GetVersion()) << name;
    EXPECT_EQ(skipped.adtl.labels.GetVersion(), original.adtl.labels.GetVersion()) << name;
    EXPECT_EQ(skipped.cue.position, stored.cue.position) << name;
    EXPECT_EQ(skipped.adtl.position, stored.adtl.position) << name;
  }
}

TEST(SaveFull, ChunkOrder) {
  WaveTest::ScopedTempDir temp;
  VadTest::ScratchFolder folder;
  const std::string in = (folder / "in.wav").string();
  // Out of order in the source; a save puts them in its own order.
  VadTest::WriteFile(in, Riff(List("adtl", Chunk("labl", VadTest::LabelBody(1, "a"))) + Chunk("abcd", "xyz") +
                              Chunk("voza", VadTest::VozaBody("", "", "")) + List("INFO", Chunk("INAM", "n")) +
                              Chunk("fmt ", VadTest::FormatBody(1, 8000, 8)) + Chunk("data", "12345") +
                              Chunk("cue ", VadTest::CueBody({{.id = 1}, {.id = 2, .sampleOffset = 3}}))));
  // A save writes fmt, data, cue, voza, LIST:INFO, abcd, LIST:adtl, whatever the order in the
  // source.
  CRiffWaveModel model = RiffWave::ReadRiffWave(in);
  const std::string out = SaveTo(model, (folder / "out.wav").string());
  EXPECT_EQ(out.substr(0, 4), "RIFF");
  EXPECT_EQ(out.substr(8, 4), "WAVE");
  EXPECT_EQ(At32(out, 4), out.size() - 8);
  EXPECT_EQ(Codes(out), (std::vector<std::string>{"fmt ", "data", "cue ", "voza", "LIST:INFO", "abcd", "LIST:adtl"}));
  // The odd data chunk: its true length, a pad byte, the next chunk at an even offset.
  const std::vector<TopChunk> chunks = TopChunks(out);
  // chunks[1] is the data chunk. Its body runs from at+8 for 5 bytes, and the pad byte follows it.
  EXPECT_EQ(chunks[1].size, 5u);
  EXPECT_EQ(out[chunks[1].at + 8 + 5], '\0');
  for (const TopChunk& chunk : chunks) EXPECT_EQ(chunk.at % 2, 0) << chunk.code;
  // chunks[4] is LIST:INFO. Its 14-byte body is the 4-byte list type plus INAM (8-byte head, 1
  // byte, 1 pad byte).
  EXPECT_EQ(out.substr(chunks[4].at + 8, 4 + 10), "INFO" + Chunk("INAM", "n"));
}

TEST(SaveFull, WhatIsNotWritten) {
  Sources sources;
  CRiffWaveModel noRiff = Base(sources, 1, 16, 100);
  noRiff.riff.present = false;
  // Without a RIFF head nothing is predicted and nothing is written.
  EXPECT_EQ(noRiff.GetFullSaveSize(), 0u);
  EXPECT_EQ(SaveTo(noRiff, (sources.folder / "none").string()), "");

  // A list holding only other sub-chunks, a cue chunk not present, raw
  // records not present.
  CRiffWaveModel model = Base(sources, 1, 16, 100);
  MarkList(model);
  model.adtl.others.push_back(sources.Raw("zzzz", 0, 4));
  // Points are added, but the cue chunk is never marked present, so no cue chunk is written.
  model.cue.AddCuePoint(Point(1, 1));
  model.lists.push_back(sources.Raw("INFO", 0, 18));
  model.lists[0].present = false;
  const std::string bytes = SaveTo(model, (sources.folder / "some").string());
  EXPECT_EQ(Codes(bytes), (std::vector<std::string>{"fmt ", "data"}));
  // The size prediction also leaves out the records that are skipped.
  EXPECT_EQ(model.GetFullSaveSize(), bytes.size());
}

TEST(SaveFull, ACutRecordingSavesTheSamplesItHolds) {
  WaveTest::ScopedTempDir temp;
  VadTest::ScratchFolder folder;
  const std::string in = (folder / "in.wav").string();
  // The data chunk holds six sample bytes.
  VadTest::WriteFile(in, Riff(Chunk("fmt ", VadTest::FormatBody(1, 8000, 16)) + Chunk("data", "abcdef", 1000)));
  CRiffWaveModel model = RiffWave::ReadRiffWave(in);
  // The cue chunk after data is found on reading only if the saved data chunk ends after those six
  // bytes.
  model.cue.present = true;
  const std::string out = SaveTo(model, (folder / "out.wav").string());
  EXPECT_EQ(model.GetFullSaveSize(), out.size());
  CRiffWaveModel read = RiffWave::ReadRiffWave((folder / "out.wav").string());
  EXPECT_EQ(read.data.size, 6u);
  EXPECT_EQ(RegionBytes(read.data), "abcdef");
  EXPECT_TRUE(read.cue.present);
}

TEST(SaveFull, FailuresAreRaised) {
  // Each case maps to the errno expected from CSaveFailure::code(), with 0 meaning no exception.
  enum class Fault { kFullDevice, kClosedStream, kSamplesShrank, kSamplesUnreadable, kRawSourceReplaced };
  struct Case {
    const char* name;
    Fault fault;
    int error;
  } cases[] = {
      {"full device", Fault::kFullDevice, ENOSPC},
      {"closed stream", Fault::kClosedStream, EBADF},
      {"samples shrank", Fault::kSamplesShrank, ENODATA},
      {"samples unreadable", Fault::kSamplesUnreadable, EISDIR},
      // Not a failure: the body is read from the file that was opened.
      {"raw source replaced", Fault::kRawSourceReplaced, 0},
  };
  for (const auto& c : cases) {
    WaveTest::ScopedTempDir temp;
    VadTest::ScratchFolder folder;
    const std::string in = (folder / "in.wav").string();
    VadTest::WriteFile(in, VadTest::PcmWave(1, 8000, std::string(100000, 's'), Chunk("abcd", "raw body")));
    CRiffWaveModel model = RiffWave::ReadRiffWave(in);
    WideUse::CFileStream out;
    // The kFullDevice case reopens this same stream on /dev/full, where writes fail with ENOSPC.
    ASSERT_TRUE(out.Open((folder / "out.wav").string(), "w"));
    switch (c.fault) {
      case Fault::kFullDevice:
        ASSERT_TRUE(out.Open("/dev/full", "w"));
        break;
      case Fault::kClosedStream:
        out.Close();
        break;
      case Fault::kSamplesShrank:
        // Cutting the input to 50000 bytes leaves the 100000-byte sample region unable to be read
        // in full.
        std::filesystem::resize_file(in, 50000);
        break;
      case Fault::kSamplesUnreadable: {
        // Every descriptor open on the recording (the data region's) now
        // reads a folder, so every read of the samples fails.
        const int folderFd = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folderFd, 0);
        const auto recording = std::filesystem::canonical(in);
        // Each entry in /proc/self/fd is a link to an open file. Matching against the canonical
        // path finds every descriptor open on the recording; reading the folder put in their place
        // then fails with EISDIR.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
          std::error_code ec;
          if (std::filesystem::read_symlink(entry.path(), ec) == recording) {
            ::dup2(folderFd, std::stoi(entry.path().filename().string()));
          }
        }
        ::close(folderFd);
        break;
      }
      case Fault::kRawSourceReplaced:
        VadTest::WriteFile(folder / "new.wav", VadTest::PcmWave(1, 8000, "", Chunk("abcd", "new body")));
        // The rename swaps only the directory entry, so descriptors already open still read the
        // old file and its "raw body".
        std::filesystem::rename(folder / "new.wav", in);
        break;
    }
    // Stays 0 unless SaveFull throws.
    int error = 0;
    try {
      model.SaveFull(out);
    } catch (const CSaveFailure& failure) {
      error = failure.code().value();
    }
    EXPECT_EQ(error, c.error) << c.name;
    // On success the output still holds the old raw body and all 100000 samples.
    if (c.error == 0) {
      ASSERT_TRUE(out.Close());
      const std::string written = VadTest::ReadFile((folder / "out.wav").string());
      EXPECT_NE(written.find("raw body"), std::string::npos) << c.name;
      EXPECT_NE(written.find(std::string(100000, 's')), std::string::npos) << c.name;
    }
  }
}

// The file a streaming writer leaves after `sampleBytes` bytes of samples.
std::string Streamed(CRiffWaveModel model, std::size_t sampleBytes, const std::string& path) {
  RiffWave::CRiffWaveWriter writer;
  EXPECT_TRUE(writer.Open(path, model));
  EXPECT_TRUE(writer.IsOpen());
  const std::string samples(sampleBytes, 'p');
  // Any number of writes.
  const std::size_t half = sampleBytes / 2;
  EXPECT_EQ(writer.Write(samples.data(), half), half);
  EXPECT_EQ(writer.Write(samples.data() + half, sampleBytes - half), sampleBytes - half);
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_TRUE(writer.GetModel() == CRiffWaveModel());
  return VadTest::ReadFile(path);
}

TEST(RiffWaveWriter, WritesTheSamplesGivenAndThenTheRecords) {
  Sources sources;
  CRiffWaveModel model = ModelTable().back().second(sources);
  model.data.Close();  // the converter's model has no samples yet
  // Even, odd (which needs a pad byte) and empty data.
  for (std::size_t sampleBytes : {1000u, 1001u, 0u}) {
    const std::string path = (sources.folder / "stream.wav").string();
    const std::string bytes = Streamed(model, sampleBytes, path);
    // A streaming writer puts plst and LIST:adtl ahead of voza, an order unlike the full save in
    // ChunkOrder.
    EXPECT_EQ(Codes(bytes), (std::vector<std::string>{"fmt ", "data", "cue ", "plst", "LIST:adtl", "voza",
                                                      "LIST:INFO", "abcd", "abcd"}))
        << sampleBytes;
    const std::vector<TopChunk> chunks = TopChunks(bytes);
    EXPECT_EQ(chunks[1].size, sampleBytes);
    EXPECT_EQ(bytes.substr(chunks[1].at + 8, sampleBytes), std::string(sampleBytes, 'p'));
    if (sampleBytes % 2 != 0) {
      EXPECT_EQ(bytes[chunks[1].at + 8 + sampleBytes], '\0');
    }
    EXPECT_EQ(At32(bytes, 4), bytes.size() - 8);
    // Everything but the samples is what a full save writes.
    WaveTest::ScopedTempDir temp;
    CRiffWaveModel read = RiffWave::ReadRiffWave(path);
    CRiffWaveModel expected = model;
    EXPECT_EQ(RegionBytes(read.data), std::string(sampleBytes, 'p'));
    // Clearing data on both sides makes the comparison cover everything except the samples.
    read.data = RiffWave::CDataChunk();
    expected.data = RiffWave::CDataChunk();
    ExpectSameContent(read, expected, "streamed");
  }
}

TEST(RiffWaveWriter, OpenFailsWhenTheFileIsHeldOrCannotBeMade) {
  VadTest::ScratchFolder folder;
  Sources sources;
  const CRiffWaveModel model = Base(sources, 1, 16, 0);
  const std::string path = (folder / "held.wav").string();
  VadTest::WriteFile(path, "someone else's");
  {
    WideUse::CFileStream other;
    // With the file already open for writing elsewhere, the writer's Open must fail and leave the
    // old contents in place.
    ASSERT_TRUE(other.Open(path, "r+"));  // another writer
    RiffWave::CRiffWaveWriter writer;
    EXPECT_FALSE(writer.Open(path, model));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(VadTest::ReadFile(path), "someone else's");
  }
  RiffWave::CRiffWaveWriter writer;
  EXPECT_FALSE(writer.Open((folder / "no/such/folder.wav").string(), model));
  // The path can be opened, but writing the header fails.
  EXPECT_FALSE(writer.Open("/dev/full", model));  // the header cannot be written
  // Close returns true on a writer that is not open.
  EXPECT_TRUE(writer.Close());
  // While a writer holds the file, nobody else writes it.
  ASSERT_TRUE(writer.Open(path, model));
  WideUse::CFileStream other;
  // While the writer holds the file, a shared open that denies writing fails; after Close, a plain
  // open works again.
  EXPECT_FALSE(other.OpenShared(path, "r+", WideUse::kShareDenyWrite));
  EXPECT_TRUE(writer.Close());
  EXPECT_TRUE(other.Open(path, "r+"));
}

TEST(RiffWaveWriter, CloseReportsRecordsThatCannotBeWritten) {
  Sources sources;
  CRiffWaveModel model = Base(sources, 1, 16, 0);
  model.data.present = true;
  model.others.push_back(sources.Raw("abcd", 0, 4));
  RiffWave::CRiffWaveWriter writer;
  const std::string path = (sources.folder / "out.wav").string();
  ASSERT_TRUE(writer.Open(path, model));
  // The raw body's source disappears after Open, so Close cannot write that record and returns
  // false. The writer is still left closed.
  std::filesystem::remove(sources.raw);
  EXPECT_FALSE(writer.Close());
  EXPECT_FALSE(writer.IsOpen());
}

}  // namespace
