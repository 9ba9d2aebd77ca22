#include "wavefile/journal/journal_policy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

namespace RiffWave {

// Names in failure messages; of this file only.
static const char* NameOf(JournalPlace place) {
  switch (place) {
    case JournalPlace::kOwnName: return "kOwnName";
    case JournalPlace::kWaiting: return "kWaiting";
    case JournalPlace::kOtherName: return "kOtherName";
  }
  return "?";
}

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
    case JournalFinding::kVoid: return "kVoid";
  }
  return "?";
}

static const char* NameOf(JournalAction action) {
  switch (action) {
    case JournalAction::kRollBack: return "kRollBack";
    case JournalAction::kRemove: return "kRemove";
    case JournalAction::kKeepSave: return "kKeepSave";
    case JournalAction::kSetAsideForGood: return "kSetAsideForGood";
    case JournalAction::kSetAsideToWait: return "kSetAsideToWait";
    case JournalAction::kKeep: return "kKeep";
    case JournalAction::kLeaveAlone: return "kLeaveAlone";
  }
  return "?";
}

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
    case JournalReason::kCutSaveOfAnotherFile: return "kCutSaveOfAnotherFile";
    case JournalReason::kNotWritable: return "kNotWritable";
    case JournalReason::kInUse: return "kInUse";
    case JournalReason::kUntrusted: return "kUntrusted";
    case JournalReason::kLeftItsName: return "kLeftItsName";
    case JournalReason::kStandInName: return "kStandInName";
  }
  return "?";
}

static const char* NameOf(JournalTrust owner) {
  switch (owner) {
    case JournalTrust::kTrusted: return "kTrusted";
    case JournalTrust::kUntrusted: return "kUntrusted";
  }
  return "?";
}

static void PrintTo(JournalAction value, std::ostream* out) { *out << NameOf(value); }
static void PrintTo(JournalReason value, std::ostream* out) { *out << NameOf(value); }
static void PrintTo(JournalTrust value, std::ostream* out) { *out << NameOf(value); }

}  // namespace RiffWave

namespace {

using RiffWave::CJournalDecision;
using RiffWave::CJournalFacts;
using RiffWave::DecideJournal;
using RiffWave::DecideOnSavedFile;
using RiffWave::HoldsTheFilesSamples;
using RiffWave::JournalAction;
using RiffWave::JournalFinding;
using RiffWave::JournalTrust;
using RiffWave::JournalPlace;
using RiffWave::JournalReason;
using RiffWave::NameOf;
using RiffWave::TrustOfJournal;

using A = JournalAction;
using F = JournalFinding;
using P = JournalPlace;
using R = JournalReason;

// Listed by hand, so that a value added to an enum without a row here is
// noticed by the completeness checks below rather than silently skipped.
const std::vector<P> kPlaces = {P::kOwnName, P::kWaiting, P::kOtherName};
const std::vector<F> kFindings = {
    F::kUnreadable,   F::kNotJournal,    F::kOldLayout,       F::kTornUnproven,
    F::kTornUntouched, F::kUntouched,    F::kCutShort,        F::kComplete,
    F::kOtherSamples, F::kMovesSamples,  F::kChangesFormat,   F::kNotWhatSaveLeft,
    F::kInUse,        F::kVoid,
};
const std::vector<bool> kBools = {false, true};
const std::vector<JournalTrust> kTrusts = {JournalTrust::kTrusted, JournalTrust::kUntrusted};

using S = RiffWave::JournalSaves;

struct Row {
  P place;
  F finding;
  A action;
  R reason;
  S saves;
};

std::string Describe(const CJournalFacts& facts) {
  std::string text = std::string(NameOf(facts.place)) + " " + NameOf(facts.finding) + " " +
                     NameOf(facts.trust);
  text += facts.fileIsItsOwn ? " own" : " not-own";
  text += facts.itsFileHoldsItsSamples ? " holds" : " holds-not";
  text += facts.fileWritable ? " writable" : " read-only";
  if (facts.mayBeItsOwn) text += " maybe-its-own";
  return text;
}

CJournalFacts Facts(P place, F finding, bool own = true, bool holds = true, bool writable = true,
                    JournalTrust owner = JournalTrust::kTrusted) {
  CJournalFacts facts;
  facts.place = place;
  facts.finding = finding;
  facts.fileIsItsOwn = own;
  facts.itsFileHoldsItsSamples = holds;
  facts.fileWritable = writable;
  facts.trust = owner;
  return facts;
}

void ExpectDecision(const CJournalFacts& facts, A action, R reason, S saves) {
  SCOPED_TRACE(Describe(facts));
  const CJournalDecision decision = DecideJournal(facts);
  EXPECT_EQ(decision.action, action);
  EXPECT_EQ(decision.reason, reason);
  EXPECT_EQ(decision.saves, saves);
}

// Runs every place × finding against a table that must name each pair once.
void ExpectGrid(const std::vector<Row>& table, bool own, bool holds, bool writable) {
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
      ASSERT_EQ(matches, 1) << NameOf(place) << " " << NameOf(finding);
      ExpectDecision(Facts(place, finding, own, holds, writable), found->action, found->reason,
                     found->saves);
    }
  }
}

TEST(JournalPolicy, EveryPlaceAndFindingOfATrustedJournalBesideItsWritableFile) {
  const std::vector<Row> table = {
      // At the file's own journal name the journal is judged by what the file proves.
      {P::kOwnName, F::kUnreadable, A::kKeep, R::kUnreadable, S::kRefuses},
      {P::kOwnName, F::kNotJournal, A::kSetAsideForGood, R::kNotJournal, S::kFree},
      {P::kOwnName, F::kOldLayout, A::kSetAsideForGood, R::kOldLayout, S::kFree},
      {P::kOwnName, F::kTornUnproven, A::kSetAsideForGood, R::kTorn, S::kFree},
      {P::kOwnName, F::kUntouched, A::kRemove, R::kNone, S::kRefuses},
      // Torn while written, its save never wrote the file: removed, and
      // never in the way of a save even where it stays.
      {P::kOwnName, F::kTornUntouched, A::kRemove, R::kNone, S::kFree},
      {P::kOwnName, F::kCutShort, A::kRollBack, R::kNone, S::kRefuses},
      // A save that finished writing is kept, whoever kept its journal.
      {P::kOwnName, F::kComplete, A::kKeepSave, R::kNone, S::kRefuses},
      {P::kOwnName, F::kOtherSamples, A::kSetAsideToWait, R::kOtherSamples, S::kFree},
      {P::kOwnName, F::kMovesSamples, A::kSetAsideForGood, R::kMovesSamples, S::kRefuses},
      {P::kOwnName, F::kChangesFormat, A::kSetAsideForGood, R::kChangesFormat, S::kRefuses},
      {P::kOwnName, F::kNotWhatSaveLeft, A::kSetAsideForGood, R::kNotWhatSaveLeft, S::kRefuses},
      {P::kOwnName, F::kInUse, A::kKeep, R::kInUse, S::kRefuses},
      // Its save or rollback ended and made it void.
      {P::kOwnName, F::kVoid, A::kRemove, R::kNone, S::kFree},
      // A waiting journal is taken only by the file its save cut short, and
      // set aside for good only by its own file.
      {P::kWaiting, F::kUnreadable, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kNotJournal, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kOldLayout, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kTornUnproven, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kTornUntouched, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kUntouched, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kWaiting, F::kCutShort, A::kRollBack, R::kNone, S::kRefuses},
      {P::kWaiting, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kWaiting, F::kOtherSamples, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kMovesSamples, A::kSetAsideForGood, R::kMovesSamples, S::kJudges},
      {P::kWaiting, F::kChangesFormat, A::kSetAsideForGood, R::kChangesFormat, S::kJudges},
      {P::kWaiting, F::kNotWhatSaveLeft, A::kSetAsideForGood, R::kNotWhatSaveLeft, S::kJudges},
      {P::kWaiting, F::kInUse, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kVoid, A::kLeaveAlone, R::kNone, S::kFree},
      // At another file's name, with that file holding its samples, the
      // journal is that file's to judge.
      {P::kOtherName, F::kUnreadable, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kNotJournal, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kOldLayout, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kTornUnproven, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kTornUntouched, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kUntouched, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      // What that save left cut short: told so, the file's marks may be that save's.
      {P::kOtherName, F::kCutShort, A::kLeaveAlone, R::kCutSaveOfAnotherFile, S::kJudges},
      {P::kOtherName, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, F::kOtherSamples, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kMovesSamples, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, F::kChangesFormat, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, F::kNotWhatSaveLeft, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, F::kInUse, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kVoid, A::kLeaveAlone, R::kNone, S::kFree},
  };
  ExpectGrid(table, /*own=*/true, /*holds=*/true, /*writable=*/true);
}

TEST(JournalPolicy, AJournalAtAnotherNameWhoseFileHoldsOtherSamplesIsTakenOnlyWhenCutShort) {
  // Its own file no longer holds its samples, so the file judged may take
  // it — but only when provably torn by that save; it is never set aside
  // from here, since only its own file may do that.
  const std::vector<Row> rows = {
      {P::kOtherName, F::kUnreadable, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kNotJournal, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kOldLayout, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kTornUnproven, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kTornUntouched, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kUntouched, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, F::kCutShort, A::kRollBack, R::kNone, S::kRefuses},
      {P::kOtherName, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, F::kOtherSamples, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kMovesSamples, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, F::kChangesFormat, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, F::kNotWhatSaveLeft, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, F::kInUse, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kOtherName, F::kVoid, A::kLeaveAlone, R::kNone, S::kFree},
  };
  ASSERT_EQ(rows.size(), kFindings.size());
  for (const Row& row : rows) {
    ExpectDecision(Facts(row.place, row.finding, /*own=*/true, /*holds=*/false), row.action,
                   row.reason, row.saves);
  }
}

TEST(JournalPolicy, AWaitingJournalIsSetAsideForGoodOnlyByItsOwnFile) {
  // The same proofs that set it aside from its own file only leave it alone
  // from another file; a cut-short file still takes it.
  const std::vector<Row> rows = {
      {P::kWaiting, F::kUnreadable, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kNotJournal, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kOldLayout, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kTornUnproven, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kTornUntouched, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kUntouched, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kWaiting, F::kCutShort, A::kRollBack, R::kNone, S::kRefuses},
      {P::kWaiting, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kWaiting, F::kOtherSamples, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kMovesSamples, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kWaiting, F::kChangesFormat, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kWaiting, F::kNotWhatSaveLeft, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kWaiting, F::kInUse, A::kLeaveAlone, R::kOfAnotherFile, S::kFree},
      {P::kWaiting, F::kVoid, A::kLeaveAlone, R::kNone, S::kFree},
  };
  ASSERT_EQ(rows.size(), kFindings.size());
  for (const Row& row : rows) {
    ExpectDecision(Facts(row.place, row.finding, /*own=*/false), row.action, row.reason,
                   row.saves);
  }
}

TEST(JournalPolicy, AFileThatMayNotBeWrittenIsNeverRolledBackAndKeepsItsJournal) {
  struct WritableRow {
    P place;
    bool holds;
    F finding;
    A action;
    R reason;
    S saves;
  };
  const std::vector<WritableRow> rows = {
      {P::kOwnName, true, F::kCutShort, A::kKeep, R::kNotWritable, S::kRefuses},
      // Keeping a save whole writes nothing into the file.
      {P::kOwnName, true, F::kComplete, A::kKeepSave, R::kNone, S::kRefuses},
      {P::kWaiting, true, F::kCutShort, A::kKeep, R::kNotWritable, S::kRefuses},
      // A complete file never takes a waiting journal, writable or not.
      {P::kWaiting, true, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, true, F::kCutShort, A::kLeaveAlone, R::kCutSaveOfAnotherFile, S::kJudges},
      {P::kOtherName, true, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
      {P::kOtherName, false, F::kCutShort, A::kKeep, R::kNotWritable, S::kRefuses},
      {P::kOtherName, false, F::kComplete, A::kLeaveAlone, R::kOfAnotherFile, S::kJudges},
  };
  for (const WritableRow& row : rows) {
    ExpectDecision(Facts(row.place, row.finding, /*own=*/true, row.holds, /*writable=*/false),
                   row.action, row.reason, row.saves);
  }
}

TEST(JournalPolicy, AnUntrustedJournalIsLeftAloneAndNeverRefusesSaves) {
  // Findings that would otherwise roll back, remove, set aside or keep it.
  const std::vector<F> findings = {F::kUnreadable, F::kUntouched, F::kCutShort, F::kComplete,
                                   F::kOtherSamples, F::kMovesSamples, F::kTornUnproven,
                                   F::kInUse};
  for (P place : kPlaces) {
    for (F finding : findings) {
      for (bool holds : kBools) {
        ExpectDecision(Facts(place, finding, /*own=*/true, holds, /*writable=*/true,
                             JournalTrust::kUntrusted),
                       A::kLeaveAlone, R::kUntrusted, S::kFree);
      }
    }
  }
}

// Calls `check` with every combination of facts there is.
template <typename Check>
void ForEveryFacts(Check check) {
  for (P place : kPlaces) {
    for (F finding : kFindings) {
      for (bool own : kBools) {
        for (bool holds : kBools) {
          for (bool writable : kBools) {
            for (JournalTrust owner : kTrusts) {
              for (bool mayBeItsOwn : kBools) {
                CJournalFacts facts = Facts(place, finding, own, holds, writable, owner);
                facts.mayBeItsOwn = mayBeItsOwn;
                check(facts);
              }
            }
          }
        }
      }
    }
  }
}

TEST(JournalPolicy, OnlyAJournalAtItsOwnNameIsRemovedOrSetAsideToWait) {
  ForEveryFacts([](const CJournalFacts& facts) {
    const CJournalDecision decision = DecideJournal(facts);
    if (facts.place != P::kOwnName) {
      EXPECT_NE(decision.action, A::kRemove) << Describe(facts);
      EXPECT_NE(decision.action, A::kSetAsideToWait) << Describe(facts);
    }
  });
}

TEST(JournalPolicy, OnlyACutShortFileIsRolledBackAndOnlyWhenTrustedAndWritable) {
  ForEveryFacts([](const CJournalFacts& facts) {
    const CJournalDecision decision = DecideJournal(facts);
    // A file holding every byte of the save keeps it, wherever its journal is.
    if (facts.finding == F::kComplete) {
      EXPECT_NE(decision.action, A::kRollBack) << Describe(facts);
    }
    if (decision.action != A::kRollBack) return;
    EXPECT_EQ(facts.finding, F::kCutShort) << Describe(facts);
    EXPECT_TRUE(facts.fileWritable) << Describe(facts);
    EXPECT_EQ(facts.trust, JournalTrust::kTrusted) << Describe(facts);
    // Until it is carried out, the rollback stands beside the file.
    EXPECT_EQ(decision.saves, S::kRefuses) << Describe(facts);
  });
}

TEST(JournalPolicy, AnUntrustedJournalNeverRefusesSavesAndIsNeverTouched) {
  ForEveryFacts([](const CJournalFacts& facts) {
    if (facts.trust != JournalTrust::kUntrusted) return;
    const CJournalDecision decision = DecideJournal(facts);
    EXPECT_EQ(decision.action, A::kLeaveAlone) << Describe(facts);
    EXPECT_EQ(decision.reason, R::kUntrusted) << Describe(facts);
    EXPECT_NE(decision.saves, S::kRefuses) << Describe(facts);
  });
}

TEST(JournalPolicy, NoFileButItsOwnSetsAWaitingJournalAsideForGood) {
  ForEveryFacts([](const CJournalFacts& facts) {
    if (facts.place != P::kWaiting || facts.fileIsItsOwn) return;
    EXPECT_NE(DecideJournal(facts).action, A::kSetAsideForGood) << Describe(facts);
  });
}

TEST(JournalPolicy, AJournalNotJudgedIsNeverUsedMovedOrRemoved) {
  // Unreadable or held by another program: nothing is known of it.
  ForEveryFacts([](const CJournalFacts& facts) {
    if (facts.finding != F::kUnreadable && facts.finding != F::kInUse) return;
    const A action = DecideJournal(facts).action;
    EXPECT_TRUE(action == A::kKeep || action == A::kLeaveAlone)
        << Describe(facts) << " -> " << NameOf(action);
  });
}

TEST(JournalPolicy, AJournalNotReadThatMayBeTheFilesOwnStaysAndJudgesSaves) {
  // At another name that a save of the file may have given it as well as a
  // save of another file, one not read stays, told for why it was not
  // read, and judges saves over the file; any other journal is decided as
  // if that were not so.
  ForEveryFacts([](const CJournalFacts& facts) {
    if (!facts.mayBeItsOwn) return;
    CJournalFacts plain = facts;
    plain.mayBeItsOwn = false;
    const CJournalDecision decision = DecideJournal(facts);
    const bool unread = facts.finding == F::kUnreadable || facts.finding == F::kInUse;
    if (facts.place == P::kOtherName && unread && facts.trust == JournalTrust::kTrusted) {
      EXPECT_EQ(decision.action, A::kKeep) << Describe(facts);
      EXPECT_EQ(decision.reason, facts.finding == F::kInUse ? R::kInUse : R::kUnreadable) << Describe(facts);
      EXPECT_EQ(decision.saves, S::kJudges) << Describe(facts);
      return;
    }
    const CJournalDecision unchanged = DecideJournal(plain);
    EXPECT_EQ(decision.action, unchanged.action) << Describe(facts);
    EXPECT_EQ(decision.reason, unchanged.reason) << Describe(facts);
    EXPECT_EQ(decision.saves, unchanged.saves) << Describe(facts);
  });
}

TEST(JournalPolicy, ANotWritableFileChangesOnlyWhatWouldHaveBeenARollBack) {
  // Writing is needed only to put the file back; every other decision
  // stands whether or not the file may be written.
  ForEveryFacts([](const CJournalFacts& facts) {
    if (!facts.fileWritable) return;
    CJournalFacts readOnly = facts;
    readOnly.fileWritable = false;
    const CJournalDecision writable = DecideJournal(facts);
    const CJournalDecision notWritable = DecideJournal(readOnly);
    if (writable.action == A::kRollBack) {
      EXPECT_EQ(notWritable.action, A::kKeep) << Describe(readOnly);
      EXPECT_EQ(notWritable.reason, R::kNotWritable) << Describe(readOnly);
      EXPECT_EQ(notWritable.saves, S::kRefuses) << Describe(readOnly);
    } else {
      EXPECT_EQ(notWritable.action, writable.action) << Describe(readOnly);
      EXPECT_EQ(notWritable.reason, writable.reason) << Describe(readOnly);
      EXPECT_EQ(notWritable.saves == S::kRefuses, writable.saves == S::kRefuses) << Describe(readOnly);
    }
  });
}

TEST(JournalPolicy, AtItsOwnNameAJournalIsJudgedByTheFileAloneNotByWhereItsSamplesAre) {
  // The file judged is the one the journal records, so what was found of it
  // decides; the facts about another file's samples play no part.
  ForEveryFacts([](const CJournalFacts& facts) {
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
        EXPECT_EQ(decision.saves == S::kRefuses, plain.saves == S::kRefuses) << Describe(varied);
      }
    }
  });
}

TEST(JournalPolicy, AReasonIsToldExactlyWhenTheJournalIsNotUsed) {
  // Rolled back or removed, the journal did its work; anything else is told why.
  ForEveryFacts([](const CJournalFacts& facts) {
    const CJournalDecision decision = DecideJournal(facts);
    // A void journal has nothing to tell, wherever it stays.
    const bool used = decision.action == A::kRollBack || decision.action == A::kRemove ||
                      decision.action == A::kKeepSave ||
                      (facts.finding == F::kVoid && facts.trust == JournalTrust::kTrusted);
    EXPECT_EQ(decision.reason == R::kNone, used)
        << Describe(facts) << " -> " << NameOf(decision.action) << " " << NameOf(decision.reason);
  });
}

TEST(JournalPolicy, AJournalIsTrustedOnlyWhenWhoeverCouldHaveWrittenItMayWriteTheRecording) {
  const unsigned me = 1000, colleague = 1001, stranger = 1002, reader = 1003, team = 50;
  const auto member = [&](unsigned uid, unsigned gid) {
    return WideUse::CMembership::Known(gid == team && (uid == me || uid == colleague || uid == reader));
  };
  struct Access {
    unsigned owner, group, mode;
    std::vector<WideUse::CAccessEntry> named = {};  // with them, the mode's group bits are the mask
    unsigned groupPerms = 0;
  };
  const Access mine{me, me, 0644};
  const Access teams{colleague, team, 0664};
  const Access fuse{me, me, 0777};
  // The colleague's, the team's to read, shared with me by an ACL.
  const Access sharedWithMe{colleague, team, 0660, {{false, me, 6}}, 4};
  const JournalTrust trusted = JournalTrust::kTrusted;
  const JournalTrust untrusted = JournalTrust::kUntrusted;
  const auto accessOf = [](const Access& a, unsigned type) {
    WideUse::CFileAccess access = WideUse::AccessOfMode(a.owner, a.group, a.mode | type);
    if (!a.named.empty()) {
      access.extended = true;
      access.named = a.named;
      access.groupPerms = a.groupPerms;
    }
    return access;
  };
  const struct {
    const char* name;
    Access journal;
    Access recording;
    JournalTrust expected;
  } rows[] = {
      {"mine, private", {me, me, 0600}, mine, trusted},
      {"mine, readable by all", {me, me, 0644}, mine, trusted},
      {"mine, group-writable", {me, me, 0620}, mine, untrusted},
      {"mine, world-writable", {me, me, 0666}, mine, untrusted},
      {"root's", {0, 0, 0600}, mine, trusted},
      {"root's, world-writable", {0, 0, 0602}, mine, untrusted},
      {"a stranger's", {stranger, stranger, 0600}, mine, untrusted},
      // Whose the recording is and who runs the program are told apart.
      {"the recording's owner's", {colleague, colleague, 0600}, {colleague, team, 0644}, trusted},
      {"the owner's of a recording no one may write", {colleague, colleague, 0600}, {colleague, team, 0444},
       untrusted},
      {"a team member's, the recording the team's to write", {colleague, team, 0640}, teams, trusted},
      {"a team member's, writable by the team", {colleague, team, 0660}, teams, trusted},
      {"a team member's, writable by another group", {colleague, stranger, 0660}, teams, untrusted},
      {"a team member's, the recording not the team's to write", {colleague, team, 0640}, {me, team, 0644}, untrusted},
      {"mine on a volume that shows every file 0777", {me, me, 0777}, fuse, trusted},
      {"a stranger's beside a recording anyone may write", {stranger, stranger, 0666}, fuse, trusted},
      // The ACL's mask shows the team as writing; it only reads.
      {"the owner's, private, beside a recording shared by ACL", {colleague, colleague, 0600}, sharedWithMe, trusted},
      {"a reader of the team's beside a recording shared by ACL", {reader, team, 0600}, sharedWithMe, untrusted},
      {"writable by the team beside a recording shared by ACL", {colleague, team, 0660}, sharedWithMe, untrusted},
      {"shared with me beside a recording shared with me", {colleague, team, 0660, {{false, me, 6}}, 4},
       sharedWithMe, trusted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TrustOfJournal(accessOf(row.journal, 0), accessOf(row.recording, 0), me, member), row.expected);
    // As stat() reports it for a regular file: the type bits change nothing.
    EXPECT_EQ(TrustOfJournal(accessOf(row.journal, S_IFREG), accessOf(row.recording, 0), me, member), row.expected);
  }
}

TEST(JournalPolicy, ASavesResultIsRefusedOnlyWhenAJournalCouldTakeIt) {
  // Whatever a journal found in what a save wrote, only what that save
  // left cut short is a file it could take (once the file is moved to its
  // name): one holding that save whole keeps it.
  for (F finding : kFindings) {
    SCOPED_TRACE(NameOf(finding));
    EXPECT_EQ(DecideOnSavedFile(finding).action == A::kRollBack, finding == F::kCutShort);
  }
}

TEST(JournalPolicy, OnlyAJournalAtTheFilesOwnNameRefusesSavesAndOnlyOneElsewhereJudgesThem) {
  ForEveryFacts([](const CJournalFacts& facts) {
    const CJournalDecision decision = DecideJournal(facts);
    if (decision.action == A::kRollBack || decision.action == A::kKeep) return;
    if (facts.place == P::kOwnName) {
      EXPECT_NE(decision.saves, S::kJudges) << Describe(facts);
    } else {
      EXPECT_NE(decision.saves, S::kRefuses) << Describe(facts);
      // It judges saves exactly when it holds the file's samples.
      EXPECT_EQ(decision.saves == S::kJudges,
                facts.trust == JournalTrust::kTrusted && HoldsTheFilesSamples(facts.finding))
          << Describe(facts);
    }
  });
}

}  // namespace
