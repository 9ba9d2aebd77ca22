/*
 * Tests the journal policy as pure functions. DecideJournal turns a set of facts into a decision,
 * and WhoseJournal classifies a journal from its owner and mode. The facts are place, finding,
 * owner, whether the file judged is the journal's own, whether that file holds its samples, and
 * whether it is writable. The decision is an action, a reason and whether saves are refused. Fixed
 * tables pin the exact decision for chosen facts through Facts, ExpectDecision and ExpectGrid.
 * Property tests use ForEveryFacts to walk every combination of facts and check rules that must
 * hold across all of them. The NameOf, PrintTo and Describe helpers exist only to make failure
 * messages readable.
 */
#include "wavefile/journal_policy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

namespace RiffWave {

// Names in failure messages; of this file only.
static const char* NameOf(JournalPlace place) {
  // Each enumerator has a case; the "?" after the switch is reached only by a value outside the
  // listed enumerators, such as an integer cast to the enum.
  switch (place) {
    case JournalPlace::kOwnName: return "kOwnName";
    case JournalPlace::kWaiting: return "kWaiting";
    case JournalPlace::kOtherName: return "kOtherName";
  }
  return "?";
}

// Covers all thirteen findings, the same set that kFindings lists below.
static const char* NameOf(JournalFinding finding) {
  switch (finding) {
    case JournalFinding::kUnreadable: return "kUnreadable";
    case JournalFinding::kNotJournal: return "kNotJournal";
    case JournalFinding::kOldLayout: return "kOldLayout";
    case JournalFinding::kTornUnproven: return "kTornUnproven";
    case JournalFinding::kTornUntouched: return "kTornUntouched";
    case JournalFinding::kUntouched: return "kUntouched";
    case JournalFinding::kCutShort: return "kCutShort";
    case JournalFinding::kComplete: return "kComplete";
    case JournalFinding::kOtherSamples: return "kOtherSamples";
    case JournalFinding::kMovesSamples: return "kMovesSamples";
    case JournalFinding::kChangesFormat: return "kChangesFormat";
    case JournalFinding::kNotWhatSaveLeft: return "kNotWhatSaveLeft";
    case JournalFinding::kInUse: return "kInUse";
  }
  return "?";
}

// Names the six actions, so that a failing action comparison shows a name instead of a bare
// integer.
static const char* NameOf(JournalAction action) {
  switch (action) {
    case JournalAction::kRollBack: return "kRollBack";
    case JournalAction::kRemove: return "kRemove";
    case JournalAction::kSetAsideForGood: return "kSetAsideForGood";
    case JournalAction::kSetAsideToWait: return "kSetAsideToWait";
    case JournalAction::kKeep: return "kKeep";
    case JournalAction::kLeaveAlone: return "kLeaveAlone";
  }
  return "?";
}

// Covers all sixteen reasons; kNone is the one a decision carries when the journal was used.
static const char* NameOf(JournalReason reason) {
  switch (reason) {
    case JournalReason::kNone: return "kNone";
    case JournalReason::kOtherSamples: return "kOtherSamples";
    case JournalReason::kMovesSamples: return "kMovesSamples";
    case JournalReason::kNotWhatSaveLeft: return "kNotWhatSaveLeft";
    case JournalReason::kTorn: return "kTorn";
    case JournalReason::kOldLayout: return "kOldLayout";
    case JournalReason::kNotJournal: return "kNotJournal";
    case JournalReason::kNotRemoved: return "kNotRemoved";
    case JournalReason::kUnused: return "kUnused";
    case JournalReason::kUnreadable: return "kUnreadable";
    case JournalReason::kChangesFormat: return "kChangesFormat";
    case JournalReason::kNotCommitted: return "kNotCommitted";
    case JournalReason::kOfAnotherFile: return "kOfAnotherFile";
    case JournalReason::kNotWritable: return "kNotWritable";
    case JournalReason::kInUse: return "kInUse";
    case JournalReason::kNotOurs: return "kNotOurs";
  }
  return "?";
}

// Both owner values are named; a journal is either ours or not.
static const char* NameOf(JournalOwner owner) {
  switch (owner) {
    case JournalOwner::kOurs: return "kOurs";
    case JournalOwner::kNotOurs: return "kNotOurs";
  }
  return "?";
}

// These overloads sit in the enums' own namespace so that GoogleTest finds them by
// argument-dependent lookup when it prints the operands of a failed EXPECT_EQ. Place and finding
// are never EXPECT_EQ operands here; they reach messages through Describe instead.
static void PrintTo(JournalAction value, std::ostream* out) { *out << NameOf(value); }
static void PrintTo(JournalReason value, std::ostream* out) { *out << NameOf(value); }
static void PrintTo(JournalOwner value, std::ostream* out) { *out << NameOf(value); }

}  // namespace RiffWave

namespace {

using RiffWave::CJournalDecision;
using RiffWave::CJournalFacts;
using RiffWave::DecideJournal;
using RiffWave::JournalAction;
using RiffWave::JournalFinding;
using RiffWave::JournalOwner;
using RiffWave::JournalPlace;
using RiffWave::JournalReason;
using RiffWave::NameOf;
using RiffWave::WhoseJournal;

using A = JournalAction;
using F = JournalFinding;
using P = JournalPlace;
using R = JournalReason;

// Listed by hand, so that a value added to an enum without a row here is
// noticed by the completeness checks below rather than silently skipped.
const std::vector<P> kPlaces = {P::kOwnName, P::kWaiting, P::kOtherName};
// Holds thirteen entries, one per finding, and sets the order in which ExpectGrid and
// ForEveryFacts visit them.
const std::vector<F> kFindings = {
    F::kUnreadable,   F::kNotJournal,    F::kOldLayout,       F::kTornUnproven,
    F::kTornUntouched, F::kUntouched,    F::kCutShort,        F::kComplete,
    F::kOtherSamples, F::kMovesSamples,  F::kChangesFormat,   F::kNotWhatSaveLeft,
    F::kInUse,
};
// Used for each of the three boolean facts, so every property test sees both values of each.
const std::vector<bool> kBools = {false, true};
// Holds both owners, so ForEveryFacts also covers journals that are not ours.
const std::vector<JournalOwner> kOwners = {JournalOwner::kOurs, JournalOwner::kNotOurs};

// Gives one expected outcome for a place and finding pair; refuses is the expected refusesSaves,
// and the remaining facts come from whoever runs the row.
struct Row {
  P place;
  F finding;
  A action;
  R reason;
  bool refuses;
};

// Builds a one-line trace, e.g. "kWaiting kCutShort kOurs not-own holds writable". That string is
// attached to each expectation that checks these facts.
std::string Describe(const CJournalFacts& facts) {
  std::string text = std::string(NameOf(facts.place)) + " " + NameOf(facts.finding) + " " +
                     NameOf(facts.owner);
  text += facts.fileIsItsOwn ? " own" : " not-own";
  text += facts.itsFileHoldsItsSamples ? " holds" : " holds-not";
  text += facts.fileWritable ? " writable" : " read-only";
  return text;
}

// The defaults describe the plain case: the journal's own file holds its samples, is writable and
// the journal is ours. A test then names only the facts it varies, e.g. Facts(P::kOwnName,
// F::kComplete).
CJournalFacts Facts(P place, F finding, bool own = true, bool holds = true, bool writable = true,
                    JournalOwner owner = JournalOwner::kOurs) {
  CJournalFacts facts;
  facts.place = place;
  facts.finding = finding;
  facts.fileIsItsOwn = own;
  facts.itsFileHoldsItsSamples = holds;
  facts.fileWritable = writable;
  facts.owner = owner;
  return facts;
}

// SCOPED_TRACE adds the facts to all three expectations. Because they are EXPECT and not ASSERT, a
// wrong action, reason and refusal are all reported in one run.
void ExpectDecision(const CJournalFacts& facts, A action, R reason, bool refuses) {
  SCOPED_TRACE(Describe(facts));
  const CJournalDecision decision = DecideJournal(facts);
  EXPECT_EQ(decision.action, action);
  EXPECT_EQ(decision.reason, reason);
  EXPECT_EQ(decision.refusesSaves, refuses);
}

// Runs every place × finding against a table that must name each pair once.
void ExpectGrid(const std::vector<Row>& table, bool own, bool holds, bool writable) {
  // For each pair the whole table is scanned, counting matches, so that a missing or a repeated
  // row is caught rather than quietly using the first.
  for (P place : kPlaces) {
    for (F finding : kFindings) {
      const Row* found = nullptr;
      int matches = 0;
      for (const Row& row : table) {
        if (row.place == place && row.finding == finding) {
          found = &row;
          ++matches;
        }
      }
      // found is null when there are no matches, so this must be an ASSERT. It returns from
      // ExpectGrid before found is dereferenced, which ends the rest of the grid for that test.
      ASSERT_EQ(matches, 1) << NameOf(place) << " " << NameOf(finding);
      // The owner is left at its default kOurs; journals that are not ours are covered by their
      // own tests.
      ExpectDecision(Facts(place, finding, own, holds, writable), found->action, found->reason,
                     found->refuses);
    }
  }
}

// Pins all 39 pairs (3 places × 13 findings) for the plain case. Every other table below is read
// against this one.
TEST(JournalPolicy, EveryPlaceAndFindingOfAJournalThatIsOursBesideItsWritableFile) {
  const std::vector<Row> table = {
      // At the file's own journal name the journal is judged by what the file proves.
      {P::kOwnName, F::kUnreadable, A::kKeep, R::kUnreadable, true},
      {P::kOwnName, F::kNotJournal, A::kSetAsideForGood, R::kNotJournal, false},
      {P::kOwnName, F::kOldLayout, A::kSetAsideForGood, R::kOldLayout, false},
      {P::kOwnName, F::kTornUnproven, A::kSetAsideForGood, R::kTorn, false},
      {P::kOwnName, F::kUntouched, A::kRemove, R::kNone, true},
      // Torn while written, its save never wrote the file: removed, and
      // never in the way of a save even where it stays.
      {P::kOwnName, F::kTornUntouched, A::kRemove, R::kNone, false},
      {P::kOwnName, F::kCutShort, A::kRollBack, R::kNone, true},
      {P::kOwnName, F::kComplete, A::kRollBack, R::kNone, true},
      {P::kOwnName, F::kOtherSamples, A::kSetAsideToWait, R::kOtherSamples, false},
      {P::kOwnName, F::kMovesSamples, A::kSetAsideForGood, R::kMovesSamples, true},
      {P::kOwnName, F::kChangesFormat, A::kSetAsideForGood, R::kChangesFormat, true},
      {P::kOwnName, F::kNotWhatSaveLeft, A::kSetAsideForGood, R::kNotWhatSaveLeft, true},
      {P::kOwnName, F::kInUse, A::kKeep, R::kInUse, true},
      // A waiting journal is taken only by the file its save cut short, and
      // set aside for good only by its own file.
      {P::kWaiting, F::kUnreadable, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kNotJournal, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kOldLayout, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kTornUnproven, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kTornUntouched, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kUntouched, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kWaiting, F::kCutShort, A::kRollBack, R::kNone, true},
      {P::kWaiting, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kWaiting, F::kOtherSamples, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kMovesSamples, A::kSetAsideForGood, R::kMovesSamples, true},
      {P::kWaiting, F::kChangesFormat, A::kSetAsideForGood, R::kChangesFormat, true},
      {P::kWaiting, F::kNotWhatSaveLeft, A::kSetAsideForGood, R::kNotWhatSaveLeft, true},
      {P::kWaiting, F::kInUse, A::kLeaveAlone, R::kOfAnotherFile, false},
      // At another file's name, with that file holding its samples, the
      // journal is that file's to judge.
      {P::kOtherName, F::kUnreadable, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kNotJournal, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kOldLayout, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kTornUnproven, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kTornUntouched, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kUntouched, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kCutShort, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kOtherSamples, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kMovesSamples, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kChangesFormat, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kNotWhatSaveLeft, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kInUse, A::kLeaveAlone, R::kOfAnotherFile, false},
  };
  ExpectGrid(table, /*own=*/true, /*holds=*/true, /*writable=*/true);
}

// With holds false, the only row that differs from the plain table is kOtherName kCutShort, which
// turns from kLeaveAlone into kRollBack.
TEST(JournalPolicy, AJournalAtAnotherNameWhoseFileHoldsOtherSamplesIsTakenOnlyWhenCutShort) {
  // Its own file no longer holds its samples, so the file judged may take
  // it — but only when provably torn by that save; it is never set aside
  // from here, since only its own file may do that.
  const std::vector<Row> rows = {
      {P::kOtherName, F::kUnreadable, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kNotJournal, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kOldLayout, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kTornUnproven, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kTornUntouched, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kUntouched, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kCutShort, A::kRollBack, R::kNone, true},
      {P::kOtherName, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kOtherSamples, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kOtherName, F::kMovesSamples, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kChangesFormat, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kNotWhatSaveLeft, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, F::kInUse, A::kLeaveAlone, R::kOfAnotherFile, false},
  };
  // Ties the row count to the number of findings, so a finding added to the enum without a row
  // here fails at once.
  ASSERT_EQ(rows.size(), kFindings.size());
  for (const Row& row : rows) {
    // Only holds changes from the defaults; own, writable and owner keep their plain values.
    ExpectDecision(Facts(row.place, row.finding, /*own=*/true, /*holds=*/false), row.action,
                   row.reason, row.refuses);
  }
}

// Compared with the plain table's kWaiting rows, the proven findings kMovesSamples, kChangesFormat
// and kNotWhatSaveLeft change from kSetAsideForGood to kLeaveAlone. They still refuse saves, and
// kCutShort still rolls back.
TEST(JournalPolicy, AWaitingJournalIsSetAsideForGoodOnlyByItsOwnFile) {
  // The same proofs that set it aside from its own file only leave it alone
  // from another file; a cut-short file still takes it.
  const std::vector<Row> rows = {
      {P::kWaiting, F::kUnreadable, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kNotJournal, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kOldLayout, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kTornUnproven, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kTornUntouched, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kUntouched, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kWaiting, F::kCutShort, A::kRollBack, R::kNone, true},
      {P::kWaiting, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kWaiting, F::kOtherSamples, A::kLeaveAlone, R::kOfAnotherFile, false},
      {P::kWaiting, F::kMovesSamples, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kWaiting, F::kChangesFormat, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kWaiting, F::kNotWhatSaveLeft, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kWaiting, F::kInUse, A::kLeaveAlone, R::kOfAnotherFile, false},
  };
  // Catches a finding added to the enum but missing from these rows, as the test above does.
  ASSERT_EQ(rows.size(), kFindings.size());
  for (const Row& row : rows) {
    // Only own is false; holds, writable and owner stay at their defaults.
    ExpectDecision(Facts(row.place, row.finding, /*own=*/false), row.action, row.reason,
                   row.refuses);
  }
}

// Covers the two findings that can roll back, at every place, with writing forbidden.
TEST(JournalPolicy, AFileThatMayNotBeWrittenIsNeverRolledBackAndKeepsItsJournal) {
  struct WritableRow {
    P place;
    bool holds;
    F finding;
    A action;
    R reason;
    bool refuses;
  };
  // Each row that would roll back when writable becomes kKeep with kNotWritable and still refuses
  // saves. Rows that would leave the journal alone stay as they are; e.g. kOtherName with holds
  // true and kCutShort is kLeaveAlone either way.
  const std::vector<WritableRow> rows = {
      {P::kOwnName, true, F::kCutShort, A::kKeep, R::kNotWritable, true},
      {P::kOwnName, true, F::kComplete, A::kKeep, R::kNotWritable, true},
      {P::kWaiting, true, F::kCutShort, A::kKeep, R::kNotWritable, true},
      // A complete file never takes a waiting journal, writable or not.
      {P::kWaiting, true, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, true, F::kCutShort, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, true, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, true},
      {P::kOtherName, false, F::kCutShort, A::kKeep, R::kNotWritable, true},
      {P::kOtherName, false, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, true},
  };
  for (const WritableRow& row : rows) {
    // own stays true and only writable is forced false, so each row varies only place, holds and
    // finding.
    ExpectDecision(Facts(row.place, row.finding, /*own=*/true, row.holds, /*writable=*/false),
                   row.action, row.reason, row.refuses);
  }
}

// For a sample of findings, at each place and with both holds values, a journal that is not ours
// gets kLeaveAlone with kNotOurs and never refuses saves.
TEST(JournalPolicy, AJournalThatIsNotOursIsLeftAloneAndNeverRefusesSaves) {
  // Findings that would otherwise roll back, remove, set aside or keep it.
  const std::vector<F> findings = {F::kUnreadable, F::kUntouched, F::kCutShort, F::kComplete,
                                   F::kOtherSamples, F::kMovesSamples, F::kTornUnproven,
                                   F::kInUse};
  for (P place : kPlaces) {
    for (F finding : findings) {
      for (bool holds : kBools) {
        ExpectDecision(Facts(place, finding, /*own=*/true, holds, /*writable=*/true,
                             JournalOwner::kNotOurs),
                       A::kLeaveAlone, R::kNotOurs, false);
      }
    }
  }
}

// Calls `check` with every combination of facts there is.
template <typename Check>
void ForEveryFacts(Check check) {
  // 3 places × 13 findings × 2 × 2 × 2 × 2 gives 624 calls, one for each distinct CJournalFacts
  // the policy can be given.
  for (P place : kPlaces) {
    for (F finding : kFindings) {
      for (bool own : kBools) {
        for (bool holds : kBools) {
          for (bool writable : kBools) {
            for (JournalOwner owner : kOwners) {
              check(Facts(place, finding, own, holds, writable, owner));
            }
          }
        }
      }
    }
  }
}

// Looked at across all 624 facts, kRemove and kSetAsideToWait appear only at the file's own
// journal name. At other places the decision may roll back, keep, set aside for good or leave
// alone.
TEST(JournalPolicy, OnlyAJournalAtItsOwnNameIsRemovedOrSetAsideToWait) {
  ForEveryFacts([](const CJournalFacts& facts) {
    const CJournalDecision decision = DecideJournal(facts);
    if (facts.place != P::kOwnName) {
      EXPECT_NE(decision.action, A::kRemove) << Describe(facts);
      EXPECT_NE(decision.action, A::kSetAsideToWait) << Describe(facts);
    }
  });
}

// Checks every rollback that occurs: a cut-short finding may roll back from any place, and a
// complete finding only from the own name. Both also need a writable file and a journal that is
// ours.
TEST(JournalPolicy, OnlyACutShortFileOrItsOwnCompleteOneIsRolledBackAndOnlyWhenOursAndWritable) {
  ForEveryFacts([](const CJournalFacts& facts) {
    const CJournalDecision decision = DecideJournal(facts);
    // Facts that do not lead to a rollback are not checked here.
    if (decision.action != A::kRollBack) return;
    const bool takenFinding =
        facts.finding == F::kCutShort ||
        (facts.finding == F::kComplete && facts.place == P::kOwnName);
    EXPECT_TRUE(takenFinding) << Describe(facts);
    EXPECT_TRUE(facts.fileWritable) << Describe(facts);
    EXPECT_EQ(facts.owner, JournalOwner::kOurs) << Describe(facts);
    // Until it is carried out, the rollback stands beside the file.
    EXPECT_TRUE(decision.refusesSaves) << Describe(facts);
  });
}

// Extends the sampled test above to every finding, place and boolean fact, including read-only
// files and files that are not the journal's own.
TEST(JournalPolicy, AJournalThatIsNotOursNeverRefusesSavesAndIsNeverTouched) {
  ForEveryFacts([](const CJournalFacts& facts) {
    if (facts.owner != JournalOwner::kNotOurs) return;
    const CJournalDecision decision = DecideJournal(facts);
    EXPECT_EQ(decision.action, A::kLeaveAlone) << Describe(facts);
    EXPECT_EQ(decision.reason, R::kNotOurs) << Describe(facts);
    EXPECT_FALSE(decision.refusesSaves) << Describe(facts);
  });
}

TEST(JournalPolicy, NoFileButItsOwnSetsAWaitingJournalAsideForGood) {
  ForEveryFacts([](const CJournalFacts& facts) {
    // Only waiting journals judged from a file that is not their own are checked; from its own
    // file, setting aside for good is allowed.
    if (facts.place != P::kWaiting || facts.fileIsItsOwn) return;
    EXPECT_NE(DecideJournal(facts).action, A::kSetAsideForGood) << Describe(facts);
  });
}

TEST(JournalPolicy, AJournalNotJudgedIsNeverUsedMovedOrRemoved) {
  // Unreadable or held by another program: nothing is known of it.
  ForEveryFacts([](const CJournalFacts& facts) {
    // Only kUnreadable and kInUse are checked. For these, the only allowed results are keeping the
    // journal in place or leaving it alone.
    if (facts.finding != F::kUnreadable && facts.finding != F::kInUse) return;
    const A action = DecideJournal(facts).action;
    EXPECT_TRUE(action == A::kKeep || action == A::kLeaveAlone)
        << Describe(facts) << " -> " << NameOf(action);
  });
}

// Pairs each writable set of facts with the same facts made read-only. A rollback must become
// kKeep with kNotWritable and refused saves, and any other decision must not change at all.
TEST(JournalPolicy, ANotWritableFileChangesOnlyWhatWouldHaveBeenARollBack) {
  // Writing is needed only to put the file back; every other decision
  // stands whether or not the file may be written.
  ForEveryFacts([](const CJournalFacts& facts) {
    // Starting only from writable facts visits each pair exactly once, with the read-only copy
    // built from it.
    if (!facts.fileWritable) return;
    CJournalFacts readOnly = facts;
    readOnly.fileWritable = false;
    const CJournalDecision writable = DecideJournal(facts);
    const CJournalDecision notWritable = DecideJournal(readOnly);
    if (writable.action == A::kRollBack) {
      EXPECT_EQ(notWritable.action, A::kKeep) << Describe(readOnly);
      EXPECT_EQ(notWritable.reason, R::kNotWritable) << Describe(readOnly);
      EXPECT_TRUE(notWritable.refusesSaves) << Describe(readOnly);
    } else {
      EXPECT_EQ(notWritable.action, writable.action) << Describe(readOnly);
      EXPECT_EQ(notWritable.reason, writable.reason) << Describe(readOnly);
      EXPECT_EQ(notWritable.refusesSaves, writable.refusesSaves) << Describe(readOnly);
    }
  });
}

// Starting from the facts where own and holds are both true, each of the four own/holds
// combinations must give the same decision at the own name. This includes the starting combination
// itself.
TEST(JournalPolicy, AtItsOwnNameAJournalIsJudgedByTheFileAloneNotByWhereItsSamplesAre) {
  // The file judged is the one the journal records, so what was found of it
  // decides; the facts about another file's samples play no part.
  ForEveryFacts([](const CJournalFacts& facts) {
    // Only own-name facts with own and holds true serve as baselines, so each own-name place,
    // finding, writable and owner combination is checked once.
    if (facts.place != P::kOwnName || !facts.fileIsItsOwn || !facts.itsFileHoldsItsSamples) return;
    const CJournalDecision plain = DecideJournal(facts);
    for (bool own : kBools) {
      for (bool holds : kBools) {
        CJournalFacts varied = facts;
        varied.fileIsItsOwn = own;
        varied.itsFileHoldsItsSamples = holds;
        const CJournalDecision decision = DecideJournal(varied);
        EXPECT_EQ(decision.action, plain.action) << Describe(varied);
        EXPECT_EQ(decision.reason, plain.reason) << Describe(varied);
        EXPECT_EQ(decision.refusesSaves, plain.refusesSaves) << Describe(varied);
      }
    }
  });
}

// Makes reason kNone and a used journal two sides of one rule. A rollback or removal with a reason
// fails, and so does any other action without one.
TEST(JournalPolicy, AReasonIsToldExactlyWhenTheJournalIsNotUsed) {
  // Rolled back or removed, the journal did its work; anything else is told why.
  ForEveryFacts([](const CJournalFacts& facts) {
    const CJournalDecision decision = DecideJournal(facts);
    const bool used = decision.action == A::kRollBack || decision.action == A::kRemove;
    // Comparing the two booleans catches both directions: a used journal that carries a reason,
    // and an unused one that carries kNone.
    EXPECT_EQ(decision.reason == R::kNone, used)
        << Describe(facts) << " -> " << NameOf(decision.action) << " " << NameOf(decision.reason);
  });
}

// The rows show the rule: the file's owner must be the running user, the recording's owner or
// root. Neither the group nor the others may have write permission (020 or 002). A read-only 0400
// file is still ours.
TEST(JournalPolicy, AJournalIsOursOnlyWhenOwnedByUsTheRecordingsOwnerOrRootAndWritableByNoOneElse) {
  const unsigned me = 1000;
  const unsigned recordingOwner = 1001;
  const unsigned root = 0;
  const unsigned stranger = 1002;
  struct OwnerRow {
    unsigned fileOwner;
    unsigned mode;
    JournalOwner expected;
  };
  const JournalOwner ours = JournalOwner::kOurs;
  const JournalOwner notOurs = JournalOwner::kNotOurs;
  const std::vector<OwnerRow> rows = {
      {me, 0600, ours},
      {me, 0644, ours},
      {me, 0640, ours},
      {me, 0400, ours},
      {me, 0620, notOurs},
      {me, 0602, notOurs},
      {me, 0666, notOurs},
      {recordingOwner, 0600, ours},
      {recordingOwner, 0644, ours},
      {recordingOwner, 0620, notOurs},
      {recordingOwner, 0602, notOurs},
      {recordingOwner, 0666, notOurs},
      {root, 0600, ours},
      {root, 0644, ours},
      {root, 0620, notOurs},
      {root, 0602, notOurs},
      {root, 0666, notOurs},
      // A stranger could have written it whatever its mode says.
      {stranger, 0600, notOurs},
      {stranger, 0644, notOurs},
      {stranger, 0620, notOurs},
      {stranger, 0602, notOurs},
      {stranger, 0666, notOurs},
  };
  for (const OwnerRow& row : rows) {
    // Prints the low nine mode bits as octal digits; e.g. 0644 gives (0644>>6)&7 = 6, (0644>>3)&7
    // = 4 and 0644&7 = 4, so the trace reads "mode 0644".
    SCOPED_TRACE("owner " + std::to_string(row.fileOwner) + " mode 0" +
                 std::to_string((row.mode >> 6) & 7) + std::to_string((row.mode >> 3) & 7) +
                 std::to_string(row.mode & 7));
    EXPECT_EQ(WhoseJournal(row.fileOwner, row.mode, me, recordingOwner), row.expected);
    // As stat() reports it for a regular file: the type bits change nothing.
    EXPECT_EQ(WhoseJournal(row.fileOwner, S_IFREG | row.mode, me, recordingOwner), row.expected);
  }
}

// Uses distinct ids so that the running user (2000) and the recording's owner (3000) are each
// tested alone.
TEST(JournalPolicy, TheUserRunningTheProgramNeedNotOwnTheRecording) {
  // Whose the recording is and who runs the program are told apart: each
  // alone makes a journal ours, and a stranger to both does not.
  EXPECT_EQ(WhoseJournal(2000, 0600, 2000, 3000), JournalOwner::kOurs);
  // The file is owned by the recording's owner and not by the running user; that is still ours.
  EXPECT_EQ(WhoseJournal(3000, 0600, 2000, 3000), JournalOwner::kOurs);
  // 4000 is neither the running user, the recording's owner nor root, so the journal is not ours
  // even at mode 0600.
  EXPECT_EQ(WhoseJournal(4000, 0600, 2000, 3000), JournalOwner::kNotOurs);
  // When the running user and the recording's owner are the same id, a journal owned by that id is
  // ours.
  EXPECT_EQ(WhoseJournal(4000, 0600, 4000, 4000), JournalOwner::kOurs);
}

}  // namespace
