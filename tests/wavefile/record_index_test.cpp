#include "wavefile/record_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every lookup of the indexes answers what the records' own scans answer:
// the first label of a cue id, the first cue point of an id.
TEST(RecordIndex, AnswersAsTheScansOfTheRecords) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> ids;
  } cases[] = {
      {"empty", {}},
      {"ids 1 to 5", {1, 2, 3, 4, 5}},
      {"repeated ids, the later ones first met late", {3, 1, 3, 2, 1, 3, 5, 2}},
      {"id 0 and the top of the range", {0, 0xFFFFFFFFu, 7, 0, 0xFFFFFFFFu}},
      {"spread ids with repeats", {0x80000000u, 12, 0x7FFFFFFFu, 12, 0x80000000u, 99999999}},
      {"dense ids past a sparse one", {5, 6, 4000000000u, 7, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RiffWave::CCueChunk cue;
    RiffWave::CAssociatedDataList adtl;
    for (std::size_t j = 0; j < c.ids.size(); ++j) {
      RiffWave::CCuePoint point;
      point.id = c.ids[j];
      point.dwSampleOffset = static_cast<std::uint32_t>(j);
      cue.points.push_back(point);
      adtl.labels.emplace_back(c.ids[j], "t" + std::to_string(j));
    }
    const RiffWave::CCuePointIndex points(cue);
    const RiffWave::CLabelIndex labels(adtl);
    std::vector<std::uint32_t> asked = c.ids;
    for (std::uint32_t id : {0u, 1u, 2u, 6u, 8u, 13u, 1000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) asked.push_back(id);
    for (std::uint32_t id : asked) {
      SCOPED_TRACE(id);
      EXPECT_EQ(points.Find(id), cue.FindCuePoint(id));
      EXPECT_EQ(labels.Find(id), adtl.FindLabel(id));
      const RiffWave::CLabelRecord* label = labels.FindLabel(id);
      const RiffWave::CCuePoint* point = points.FindCuePoint(id);
      ASSERT_EQ(label != nullptr, adtl.FindLabel(id) >= 0);
      ASSERT_EQ(point != nullptr, cue.FindCuePoint(id) >= 0);
      if (label) {
        EXPECT_EQ(label->text, adtl.labels[static_cast<std::size_t>(adtl.FindLabel(id))].text);
      }
      if (point) {
        EXPECT_EQ(point->dwSampleOffset, static_cast<std::uint32_t>(cue.FindCuePoint(id)));
      }
    }
  }
}

// A label list of a million records: each id's first record, whether the
// ids are dense or spread over the whole range.
TEST(RecordIndex, FindsTheFirstRecordAmongAMillion) {
  for (const bool spread : {false, true}) {
    SCOPED_TRACE(spread ? "spread ids" : "dense ids");
    constexpr std::uint32_t kCount = 1048576;
    const auto idOf = [spread](std::uint32_t k) { return spread ? k * 4093u + 0x10000000u : k + 1; };
    RiffWave::CAssociatedDataList adtl;
    adtl.labels.reserve(kCount + 2);
    for (std::uint32_t k = 0; k < kCount; ++k) adtl.labels.emplace_back(idOf(k), std::string());
    // Later records of ids already there.
    adtl.labels.emplace_back(idOf(0), "later");
    adtl.labels.emplace_back(idOf(kCount - 1), "later");
    const RiffWave::CLabelIndex labels(adtl);
    for (std::uint32_t k : {0u, 1u, 4095u, 524288u, kCount - 1}) EXPECT_EQ(labels.Find(idOf(k)), static_cast<int>(k));
    EXPECT_EQ(labels.Find(idOf(kCount)), -1);
  }
}

// Labels whose mark is gone are removed, those of every present id kept
// (all of its records), whatever the order.
TEST(RecordIndex, OrphanLabelsGoAndTheOthersStayInOrder) {
  RiffWave::CCueChunk cue;
  for (std::uint32_t id : {7u, 0xFFFFFFFFu, 2u}) {
    RiffWave::CCuePoint point;
    point.id = id;
    cue.points.push_back(point);
  }
  RiffWave::CAssociatedDataList adtl;
  adtl.labels = {{2, "a"}, {3, "gone"}, {0xFFFFFFFFu, "b"}, {2, "c"}, {0, "gone"}, {7, "d"}};
  adtl.RemoveOrphanLabels(cue);
  std::vector<std::string> texts;
  for (const RiffWave::CLabelRecord& label : adtl.labels) texts.push_back(label.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c", "d"}));
}

}  // namespace
