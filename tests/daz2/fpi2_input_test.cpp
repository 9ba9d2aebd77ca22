/*
 * Tests how a viewer routes mouse and key messages to its layout objects, how it passes events to
 * its host, and the rules for capture, focus and the shared tooltip. Each test loads a text layout
 * into a TestViewer over a FakeHost. It then drives OnMessage or DispatchEvent and checks three
 * records: the objects' shared Log, the host's calls and the events the host received. The capture
 * owner, the dispatch busy flag and the tooltip are static or singleton state. So the tests reset
 * them explicitly, and a capture test hands the ownership back before it ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

#include "daz2/capture_holder.h"
#include "daz2/fpi2_tooltip.h"
#include "daz2/fpi2_viewer.h"
#include "tests/daz2/fpi2_test_kinds.h"

namespace {

using DAZ2::CFPI2Event;
using DAZ2::CFPI2Message;
using DAZ2::EFPI2MessageType;
using Daz2Test::Button;
using Daz2Test::FakeHost;
using Daz2Test::Layout;
using Daz2Test::Log;
using Daz2Test::TestViewer;
using T = EFPI2MessageType;
using Lines = std::vector<std::string>;

// Builds a mouse message with only its type and point set; the other fields keep CFPI2Message's
// defaults.
CFPI2Message Mouse(EFPI2MessageType type, int x, int y) {
  CFPI2Message m;
  m.type = type;
  m.x = x;
  m.y = y;
  return m;
}

// Builds a key-down message; shift selects the backward direction in the Tab tests.
CFPI2Message Key(int key, bool shift = false) {
  CFPI2Message m;
  m.type = T::kKeyDown;
  m.key = key;
  m.shift = shift;
  return m;
}

// Fixture whose viewer is built over its own host, so every call the viewer makes lands in
// host.calls and host.events.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log and the tooltip instance outlive a single test, so both are emptied here to keep earlier
    // tests from leaking into the expectations.
    Log().clear();
    DAZ2::CTrackingToolTip::GetInstance().Reset();
  }

  // Opens the lines as a layout on a 100 × 100 canvas.
  void Open(std::initializer_list<const char*> lines) {
    ASSERT_TRUE(viewer.OpenFromText(Layout(lines)));
    ASSERT_TRUE(viewer.ResizeCanvas(100, 100));
    // Loading and resizing can already log or call the host; clearing afterwards leaves only what
    // the test's own messages cause.
    Log().clear();
    host.calls.clear();
    host.events.clear();
  }
  // Gives the focus to the named object as its focus event does.
  void Focus(const std::string& name) {
    // The focus is set through a FocusTo event whose target is the object's GetId(), the same path
    // a pressed object takes.
    CFPI2Event event(name, DAZ2::kFPI2FocusTo);
    event.target = viewer.FindObject(name)->GetId();
    ASSERT_TRUE(viewer.DispatchEvent(event));
    // The focus event itself reached the host; dropping it keeps event counts relative to the step
    // under test.
    host.events.clear();
  }

  FakeHost host;
  TestViewer viewer{&host};
};

// One row of the routing table: an extra option line for C, the viewer's group, the objects
// expected to log the press and whether OnMessage reports it consumed.
struct RoutingCase {
  const char* topOption;  // extra line for the top object C
  const char* group;      // the viewer's group
  Lines offered;
  bool consumed;
};

TEST_F(InputTest, PressesGoFromTheTopObjectDownSkippingThoseThatTakeNoInput) {
  // All three buttons cover the press point and C is declared last, so C is tried first. Disabled,
  // invisible or other-group objects are passed over, and B, the next one down, consumes the
  // press. A duplicate Name line leaves C able to take it.
  const RoutingCase cases[] = {
      {"Name=C", "", {"C:LButtonDown"}, true},
      {"Option=Disable", "", {"B:LButtonDown"}, true},
      {"Option=Invisible", "", {"B:LButtonDown"}, true},
      {"Group=Other", "Main", {"B:LButtonDown"}, true},
      {"Group=Main", "Main", {"C:LButtonDown"}, true},
  };
  for (const RoutingCase& c : cases) {
    Open({"[Button]", "Name=A", "Position=L0,T0,L50,T50", "[Button]", "Name=B",
          "Position=L0,T0,L50,T50", "[Button]", "Name=C", "Position=L0,T0,L50,T50", c.topOption});
    // An empty group string is set in the first three rows, so only the last two rows test group
    // filtering.
    viewer.SetGroup(c.group);
    EXPECT_EQ(viewer.OnMessage(Mouse(T::kLButtonDown, 10, 10)), c.consumed) << c.topOption;
    EXPECT_EQ(Log(), c.offered) << c.topOption;
  }
  // A press that no object takes is offered to all and not consumed.
  Open(
      {"[Button]", "Name=A", "Position=L0,T0,L5,T5", "[Button]", "Name=B", "Position=L0,T0,L5,T5"});
  // At (40, 40) the press lies outside both 5 × 5 buttons, so each is offered it in top-down order
  // and none consumes it.
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kLButtonDown, 40, 40)));
  EXPECT_EQ(Log(), (Lines{"B:LButtonDown", "A:LButtonDown"}));
}

TEST_F(InputTest, TheFocusedObjectIsOfferedMessagesFirst) {
  Open({"[Button]", "Name=A", "Position=L0,T0,L50,T50", "[Button]", "Name=B",
        "Position=L0,T0,L50,T50"});
  Focus("A");
  // A move is not consumed by the focus, so every object sees it after.
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kMouseMove, 10, 10)));
  // The focus A is offered first and does not consume the move, so the ordinary walk follows from
  // the top (B, then A), and A sees the move twice.
  EXPECT_EQ(Log(), (Lines{"A:MouseMove", "B:MouseMove", "A:MouseMove"}));
  // A press inside the layout that the focus consumes ends there.
  Log().clear();
  EXPECT_TRUE(viewer.OnMessage(Mouse(T::kLButtonDown, 10, 10)));
  EXPECT_EQ(Log(), (Lines{"A:LButtonDown"}));
  // A press outside the layout reaches the focused object alone.
  Log().clear();
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kLButtonDown, 150, 10)));
  EXPECT_EQ(Log(), (Lines{"A:LButtonDown"}));
  // Messages outside the focus's list go to the walk only.
  Log().clear();
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kRButtonUp, 10, 10)));
  EXPECT_EQ(Log(), (Lines{"B:RButtonUp", "A:RButtonUp"}));
  // A disabled focus gets nothing first.
  viewer.FindObject("A")->SetValue("Enable", "false");
  Log().clear();
  viewer.OnMessage(Key('X'));
  EXPECT_EQ(Log(), (Lines{"B:KeyDown"}));
}

TEST_F(InputTest, PointsComeFromTheMessageOrTheCursorInLayoutUnits) {
  // The host runs at 120 DPI and the layout at 96, a scale of 0.8 from host pixels to layout
  // units.
  host.dpi = 120;
  ASSERT_TRUE(
      viewer.OpenFromText(Layout({"[Viewer]", "Dpi=96", "[Button]", "Name=A", "Option=Greedy"})));
  ASSERT_TRUE(viewer.ResizeCanvas(100, 100));
  viewer.SetOffset(10, 0);
  viewer.SetOrigin(0, 4);
  auto* a = static_cast<Button*>(viewer.FindObject("A"));
  // The press carries its own point. The expected (20, 12) matches (35 − 10) × 0.8 + 0 and (10 −
  // 0) × 0.8 + 4, that is, the offset removed, the scale applied and the origin added.
  ASSERT_TRUE(viewer.OnMessage(Mouse(T::kLButtonDown, 35, 10)));
  EXPECT_FLOAT_EQ(a->lastPoint.x, 20);
  EXPECT_FLOAT_EQ(a->lastPoint.y, 12);
  // A button-up is checked against the host's cursor instead of the message point: (60 − 10) × 0.8
  // = 40 and 20 × 0.8 + 4 = 20.
  host.cursor = QPoint(60, 20);
  ASSERT_TRUE(viewer.OnMessage(Mouse(T::kRButtonUp, 35, 10)));
  EXPECT_FLOAT_EQ(a->lastPoint.x, 40);
  EXPECT_FLOAT_EQ(a->lastPoint.y, 20);
}

TEST_F(InputTest, NothingIsOfferedWhileTheHostIsHiddenOrTheZoomIsNotPositive) {
  Open({"[Button]", "Name=A", "Option=Greedy"});
  host.visible = false;
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kLButtonDown, 1, 1)));
  host.visible = true;
  viewer.SetDpi(96);
  // A zoom of zero, with the DPI values kept equal, must block input just as a hidden host does,
  // without even the activate call.
  viewer.SetZoomFactor(0);
  host.dpi = 96;
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kLButtonDown, 1, 1)));
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(InputTest, ButtonPressesActivateTheHostAndOtherMessagesDoNot) {
  Open({"[Button]", "Name=A"});
  const struct {
    EFPI2MessageType type;
    bool activates;
  } cases[] = {
      {T::kLButtonDown, true},   {T::kLButtonDblClk, true}, {T::kRButtonDown, true},
      {T::kRButtonDblClk, true}, {T::kMButtonDown, true},   {T::kMButtonDblClk, true},
      {T::kXButtonDown, true},   {T::kXButtonDblClk, true}, {T::kLButtonUp, false},
      {T::kRButtonUp, false},    {T::kMButtonUp, false},    {T::kMouseMove, false},
      {T::kMouseWheel, false},   {T::kKeyDown, false},
  };
  for (const auto& c : cases) {
    host.calls.clear();
    viewer.OnMessage(Mouse(c.type, 1, 1));
    EXPECT_EQ(host.calls == Lines{"activate"}, c.activates) << Daz2Test::MessageName(c.type);
  }
  // With activate-on-click turned off, even a left press leaves the host alone.
  viewer.SetActivateOnClick(false);
  host.calls.clear();
  viewer.OnMessage(Mouse(T::kLButtonDown, 1, 1));
  EXPECT_TRUE(host.calls.empty());
}

// One Tab row: the object focused before the key ("" for none), the shift state and the
// EditVisible lines expected in order.
struct TabCase {
  const char* focus;  // "" for none
  bool shift;
  Lines expected;
};

TEST_F(InputTest, TabMovesTheEditBetweenTabStops) {
  // Tab order follows declaration order: A, B, M, D, C. M is a Box and, despite its TabStop, is
  // never chosen; B goes straight to C. Without a focus, Tab starts at the first stop and
  // Shift+Tab at the last, and both directions wrap around.
  const TabCase cases[] = {
      {"", false, {"A:EditVisible=true"}},
      {"", true, {"C:EditVisible=true"}},
      {"A", false, {"A:EditVisible=false", "B:EditVisible=true"}},
      {"B", false, {"B:EditVisible=false", "C:EditVisible=true"}},
      {"B", true, {"B:EditVisible=false", "A:EditVisible=true"}},
      {"C", false, {"C:EditVisible=false", "A:EditVisible=true"}},
      {"A", true, {"A:EditVisible=false", "C:EditVisible=true"}},
      // A focus without TabStop (D lies between B and C) continues from its
      // place.
      {"D", false, {"D:EditVisible=false", "C:EditVisible=true"}},
      {"D", true, {"D:EditVisible=false", "B:EditVisible=true"}},
  };
  for (const TabCase& c : cases) {
    Open({"[Button]", "Name=A", "Option=TabStop", "[Button]", "Name=B", "Option=TabStop", "[Box]",
          "Name=M", "Option=TabStop", "[Button]", "Name=D", "[Button]", "Name=C",
          "Option=TabStop"});
    // Each row reopens the layout, so focus and edit state never carry over between rows.
    if (*c.focus) Focus(c.focus);
    EXPECT_TRUE(viewer.OnMessage(Key(DAZ2::FPI2Key::kTab, c.shift)))
        << "focus " << c.focus << (c.shift ? " shift" : "");
    EXPECT_EQ(Log(), c.expected) << "focus " << c.focus << (c.shift ? " shift" : "");
  }
}

TEST_F(InputTest, TabWithoutTabStopsOrWithOnlyTheFocus) {
  // With no object marked TabStop, Tab is not consumed and is not offered even to the greedy B.
  Open({"[Button]", "Name=A", "[Button]", "Name=B", "Option=Greedy"});
  EXPECT_FALSE(viewer.OnMessage(Key(DAZ2::FPI2Key::kTab)));
  EXPECT_TRUE(Log().empty());  // the key is never offered to the objects

  Open({"[Button]", "Name=A", "Option=TabStop", "[Button]", "Name=B"});
  Focus("A");
  // When the focus is the only stop, Tab wraps onto it, so its edit is hidden and shown again.
  EXPECT_TRUE(viewer.OnMessage(Key(DAZ2::FPI2Key::kTab)));
  EXPECT_EQ(Log(), (Lines{"A:EditVisible=false", "A:EditVisible=true"}));
}

// A creator that builds no objects. It exists so that OtherViewer is a second template
// instantiation of CFPI2Viewer, with its own static busy flag.
struct OtherCreator {
  template <typename Viewer>
  static bool Create(const std::string&, Viewer&, std::unique_ptr<DAZ2::CFPI2ObjectBase>&) {
    return false;
  }
};
using OtherViewer = DAZ2::CFPI2Viewer<FakeHost, OtherCreator>;

TEST_F(InputTest, ClicksReachTheHostAndReentryIsDroppedPerViewerType) {
  // The Id line makes the click's target "play-id" instead of the object's address.
  Open({"[Button]", "Name=Play", "Id=play-id", "Position=L0,T0,L20,T20"});
  FakeHost secondHost;
  TestViewer sameType(&secondHost);
  FakeHost otherHost;
  OtherViewer otherType(&otherHost);
  std::vector<bool> inner;
  // The handler runs inside the Clicked dispatch and tries three nested dispatches: the same
  // viewer, another viewer of the same type, and a viewer of another type.
  host.handler = [&](const CFPI2Event& event) {
    if (event.code == DAZ2::kFPI2Clicked) {
      EXPECT_TRUE(TestViewer::IsDispatchBusy());
      inner.push_back(viewer.DispatchEvent(CFPI2Event("Again", DAZ2::kFPI2Clicked)));
      inner.push_back(sameType.DispatchEvent(CFPI2Event("Same", DAZ2::kFPI2ValueCommitted)));
      inner.push_back(otherType.DispatchEvent(CFPI2Event("Other", DAZ2::kFPI2Clicked)));
    }
    return false;
  };
  // otherHost answers false, so the third nested result shows whether that dispatch actually
  // reached its host.
  otherHost.answer = false;
  ASSERT_TRUE(viewer.OnMessage(Mouse(T::kLButtonDown, 5, 5)));
  ASSERT_TRUE(viewer.OnMessage(Mouse(T::kLButtonUp, 5, 5)));

  // The press asked for the focus, the release clicked.
  ASSERT_EQ(host.events.size(), 2u);
  // The press asks for the focus through a FocusTo event before the release produces the click.
  EXPECT_EQ(host.events[0].code, DAZ2::kFPI2FocusTo);
  EXPECT_EQ(host.events[1].code, DAZ2::kFPI2Clicked);
  EXPECT_EQ(host.events[1].sender, "Play");
  EXPECT_EQ(host.events[1].target, "play-id");
  EXPECT_EQ(viewer.GetFocusObject(), viewer.FindObject("Play"));
  // Dropped events report handled; another viewer type is not held up.
  EXPECT_EQ(inner, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(secondHost.events.empty());
  ASSERT_EQ(otherHost.events.size(), 1u);
  EXPECT_FALSE(TestViewer::IsDispatchBusy());
}

TEST_F(InputTest, AFailingHandlerLeavesTheBusyFlagClear) {
  Open({"[Button]", "Name=A"});
  // The handler throws mid-dispatch; the busy flag must still be cleared, or every later dispatch
  // of this viewer type would be dropped.
  host.handler = [](const CFPI2Event&) -> bool { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(viewer.DispatchEvent(CFPI2Event("A", DAZ2::kFPI2Clicked)), std::runtime_error);
  EXPECT_FALSE(TestViewer::IsDispatchBusy());
  host.handler = nullptr;
  host.answer = false;
  EXPECT_FALSE(viewer.DispatchEvent(CFPI2Event("A", DAZ2::kFPI2Clicked)));
  // The host recorded both events, the thrown one included, so the second dispatch was not dropped
  // as re-entry.
  EXPECT_EQ(host.events.size(), 2u);
}

struct EventCase {
  int code;
  bool hostAnswer;
  bool expected;
};

TEST_F(InputTest, EventCodesOtherThanCaptureAndFocusPassTheHostsAnswer) {
  Open({"[Button]", "Name=A"});
  // Capture events reach the host too, but report handled whatever it says.
  const EventCase cases[] = {
      {1, true, true},  {1, false, false}, {2, false, false}, {4, true, true},  {12, false, false},
      {13, true, true}, {5, false, true},  {6, false, true},  {3, false, true},
  };
  for (const EventCase& c : cases) {
    host.events.clear();
    host.answer = c.hostAnswer;
    EXPECT_EQ(viewer.DispatchEvent(CFPI2Event("A", c.code)), c.expected) << c.code;
    ASSERT_EQ(host.events.size(), 1u) << c.code;
    EXPECT_EQ(host.events[0].code, c.code);
  }
}

TEST_F(InputTest, CaptureIsTakenWhenFreeAndReleasedByItsHolder) {
  // Taking the capture while it is free calls the host's capture once and records this viewer as
  // the owner of its type.
  Open({"[Button]", "Name=A"});
  EXPECT_TRUE(viewer.DispatchEvent(CFPI2Event("A", DAZ2::kFPI2TakeCapture)));
  EXPECT_EQ(host.calls, (Lines{"capture"}));
  EXPECT_EQ(TestViewer::GetCaptureOwner(), &viewer);
  // Taking it again while held changes nothing but still reaches the host.
  EXPECT_TRUE(viewer.DispatchEvent(CFPI2Event("A", DAZ2::kFPI2TakeCapture)));
  EXPECT_EQ(host.calls, (Lines{"capture"}));
  EXPECT_TRUE(viewer.DispatchEvent(CFPI2Event("A", DAZ2::kFPI2ReleaseCapture)));
  EXPECT_EQ(host.calls, (Lines{"capture", "release"}));
  EXPECT_EQ(TestViewer::GetCaptureOwner(), nullptr);
  EXPECT_EQ(host.events.size(), 3u);

  // Another window holds it: it stays there.
  host.calls.clear();
  // When another window holds the capture, taking it makes no host call and records no owner.
  // EditReturn then releases nothing, because this window holds nothing.
  host.otherCapture = true;
  EXPECT_TRUE(viewer.DispatchEvent(CFPI2Event("A", DAZ2::kFPI2TakeCapture)));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(TestViewer::GetCaptureOwner(), nullptr);
  EXPECT_TRUE(viewer.DispatchEvent(CFPI2Event("A", DAZ2::kFPI2EditReturn)));
  EXPECT_TRUE(host.calls.empty());
}

// Records which viewer of the type holds the capture, the way the viewers
// record it: by taking the capture (event 5). Null: nobody.
void RecordCaptureViewer(TestViewer* captureViewer, std::initializer_list<std::pair<TestViewer*, FakeHost*>> viewers) {
  // A viewer that is the capture viewer forgets it when it gives a held capture back.
  for (const auto& [viewer, host] : viewers) {
    host->capture = true;
    viewer->DispatchEvent(CFPI2Event("A", DAZ2::kFPI2ReleaseCapture));
    // The host's capture flag is reset, so releasing leaves every window without the capture,
    // whatever the loop did.
    host->capture = false;
  }
  if (captureViewer) captureViewer->DispatchEvent(CFPI2Event("A", DAZ2::kFPI2TakeCapture));
}

TEST_F(InputTest, GivingTheCaptureBackClearsOnlyThisViewersOwnershipAndOnlyAHeldCapture) {
  FakeHost secondHost;
  TestViewer other(&secondHost);
  // kThis and kOther stand for the fixture's viewer and a second viewer of the same type, so both
  // share one owner record.
  enum class Owner { kNone, kThis, kOther };
  const struct {
    const char* name;
    bool held;    // this viewer's window holds the capture
    Owner owner;  // the type's capture owner before
    Owner ownerAfter;
  } cases[] = {
      {"held by this viewer", true, Owner::kThis, Owner::kNone},
      {"held for another viewer", true, Owner::kOther, Owner::kOther},
      // Nothing is released, so the record stays.
      {"not held, this viewer recorded", false, Owner::kThis, Owner::kThis},
      {"not held, nobody recorded", false, Owner::kNone, Owner::kNone},
  };
  // Maps the table's Owner value to a viewer pointer, with null for kNone.
  const auto viewerOf = [&](Owner o) -> TestViewer* {
    return o == Owner::kThis ? &viewer : o == Owner::kOther ? &other : nullptr;
  };
  const struct {
    const char* name;
    std::function<void()> release;
  } ways[] = {
      {"event 6", [&] { viewer.DispatchEvent(CFPI2Event("A", DAZ2::kFPI2ReleaseCapture)); }},
      {"event 3", [&] { viewer.DispatchEvent(CFPI2Event("A", DAZ2::kFPI2EditReturn)); }},
      {"Clear", [&] { viewer.Clear(); }},
  };
  for (const auto& way : ways) {
    for (const auto& c : cases) {
      RecordCaptureViewer(viewerOf(c.owner), {{&viewer, &host}, {&other, &secondHost}});
      ASSERT_EQ(TestViewer::GetCaptureOwner(), viewerOf(c.owner)) << c.name;
      // The window state is set after the owner is recorded, so a row can show a held capture
      // whose record names another viewer, or no capture at all.
      host.capture = c.held;
      secondHost.capture = false;
      host.calls.clear();
      way.release();
      EXPECT_FALSE(host.capture) << way.name << ", " << c.name;
      // A host release happens only when this window held the capture; the record is cleared only
      // when it named this viewer.
      EXPECT_EQ(host.calls, c.held ? Lines{"release"} : Lines{}) << way.name << ", " << c.name;
      EXPECT_EQ(TestViewer::GetCaptureOwner(), viewerOf(c.ownerAfter)) << way.name << ", " << c.name;
    }
  }
  // Clears the static owner so that later tests do not start with a recorded viewer.
  RecordCaptureViewer(nullptr, {{&viewer, &host}, {&other, &secondHost}});
}

TEST_F(InputTest, CaptureHoldersReleaseAtTheEndOfTheirScopeUnlessKept) {
  FakeHost secondHost;
  TestViewer other(&secondHost);
  enum class Holder { kWindow, kViewer };
  // Rows cover both holder kinds. The viewer's holder works through a viewer, while the window's
  // holder works only through the host. Each row records whether the capture is held, who owns it
  // and when Keep is given, plus the expected state after the scope ends.
  const struct {
    const char* name;
    Holder holder;
    bool held;                  // the window holds the capture
    TestViewer* captureViewer;  // of the viewer type, before
    bool keepAtStart;           // keep given to the constructor
    bool keepLater;             // Keep() called inside the scope
    bool heldAfter;
    TestViewer* captureViewerAfter;
  } cases[] = {
      {"viewer's, not kept", Holder::kViewer, true, &viewer, false, false, false, nullptr},
      {"viewer's, kept from the start", Holder::kViewer, true, &viewer, true, false, true, &viewer},
      {"viewer's, kept later", Holder::kViewer, true, &viewer, false, true, true, &viewer},
      // The window gives its capture up; the record of the other viewer stays.
      {"viewer's, not the capture viewer", Holder::kViewer, true, &other, false, false, false, &other},
      {"viewer's, no capture viewer", Holder::kViewer, true, nullptr, false, false, false, nullptr},
      {"viewer's, capture not held", Holder::kViewer, false, &viewer, false, false, false, &viewer},
      // The window's holder knows no viewer: the record stays whatever it is.
      {"window's, not kept", Holder::kWindow, true, &viewer, false, false, false, &viewer},
      {"window's, kept", Holder::kWindow, true, &viewer, true, false, true, &viewer},
      {"window's, kept later", Holder::kWindow, true, nullptr, false, true, true, nullptr},
      {"window's, capture not held", Holder::kWindow, false, nullptr, false, false, false, nullptr},
  };
  for (const auto& c : cases) {
    RecordCaptureViewer(c.captureViewer, {{&viewer, &host}, {&other, &secondHost}});
    ASSERT_EQ(TestViewer::GetCaptureOwner(), c.captureViewer) << c.name;
    host.capture = c.held;
    secondHost.capture = false;
    host.calls.clear();
    {
      // Only one of the two optionals is filled; the reference lets both kinds be driven through
      // the CCaptureHolder interface.
      std::optional<DAZ2::CViewerCaptureHolder> viewersHolder;
      std::optional<DAZ2::CCaptureHolder> windowsHolder;
      DAZ2::CCaptureHolder& holder = c.holder == Holder::kViewer
                                         ? static_cast<DAZ2::CCaptureHolder&>(viewersHolder.emplace(&viewer, c.keepAtStart))
                                         : windowsHolder.emplace(&host, c.keepAtStart);
      // Keep() inside the scope must have the same effect as keep passed to the constructor.
      if (c.keepLater) holder.Keep();
      // Neither construction nor Keep touches the capture; everything happens in the destructor at
      // the closing brace.
      EXPECT_EQ(host.capture, c.held) << c.name << ": nothing before the end of the scope";
      EXPECT_TRUE(host.calls.empty()) << c.name;
    }
    EXPECT_EQ(host.capture, c.heldAfter) << c.name;
    // A release call is expected only when a held capture was not kept.
    EXPECT_EQ(host.calls, c.held && !c.heldAfter ? Lines{"release"} : Lines{}) << c.name;
    EXPECT_EQ(TestViewer::GetCaptureOwner(), c.captureViewerAfter) << c.name;
    EXPECT_FALSE(secondHost.capture) << c.name;
  }

  // An exception that leaves the scope gives the capture back too.
  RecordCaptureViewer(&viewer, {{&viewer, &host}, {&other, &secondHost}});
  ASSERT_TRUE(host.capture);
  EXPECT_THROW(
      {
        const DAZ2::CViewerCaptureHolder holder(&viewer);
        throw std::runtime_error("handler failed");
      },
      std::runtime_error);
  EXPECT_FALSE(host.capture);
  EXPECT_EQ(TestViewer::GetCaptureOwner(), nullptr);
  RecordCaptureViewer(nullptr, {{&viewer, &host}, {&other, &secondHost}});
}

TEST_F(InputTest, FocusEventsFindTheirTargetById) {
  Open({"[Button]", "Name=A", "Id=a", "[Button]", "Name=B"});
  auto* a = viewer.FindObject("A");
  auto* b = viewer.FindObject("B");
  CFPI2Event toB("B", DAZ2::kFPI2FocusTo);
  // B has no Id line, so its GetId() yields its address instead.
  toB.target = b->GetId();  // its address, having no Id
  host.answer = false;
  EXPECT_TRUE(viewer.DispatchEvent(toB));
  EXPECT_EQ(viewer.GetFocusObject(), b);
  EXPECT_EQ(host.events.size(), 1u);

  CFPI2Event toNobody("A", DAZ2::kFPI2FocusTo);
  // Matching is by Id and never by Name, so this focus finds no object, returns false, leaves the
  // focus on B and sends no event to the host.
  toNobody.target = "A";  // a Name is no Id
  EXPECT_FALSE(viewer.DispatchEvent(toNobody));
  EXPECT_EQ(viewer.GetFocusObject(), b);
  EXPECT_EQ(host.events.size(), 1u);

  CFPI2Event awayFromA("A", DAZ2::kFPI2FocusAway);
  awayFromA.target = "a";
  // A focus-away aimed at A, which is not focused, reports handled but leaves B focused.
  EXPECT_TRUE(viewer.DispatchEvent(awayFromA));
  EXPECT_EQ(viewer.GetFocusObject(), b);
  CFPI2Event awayFromB("B", DAZ2::kFPI2FocusAway);
  awayFromB.target = b->GetId();
  EXPECT_TRUE(viewer.DispatchEvent(awayFromB));
  EXPECT_EQ(viewer.GetFocusObject(), nullptr);
  EXPECT_EQ(host.events.size(), 1u);  // focus-away events never reach the host

  // A focused object that leaves the layout leaves the focus.
  Focus("A");
  EXPECT_EQ(viewer.GetFocusObject(), a);
  // Clear removes the objects, and the focus pointer must not be left pointing at one of them.
  viewer.Clear();
  EXPECT_EQ(viewer.GetFocusObject(), nullptr);
}

TEST_F(InputTest, NotifyNamesTheSenderAndTheTarget) {
  Open({"[Button]", "Name=N", "Id=nid", "[Button]", "Name=Anon"});
  auto* n = static_cast<Button*>(viewer.FindObject("N"));
  auto* anon = static_cast<Button*>(viewer.FindObject("Anon"));
  n->Notify(DAZ2::kFPI2Clicked);
  // The second argument replaces the sender name, while the target stays the object's Id.
  n->Notify(DAZ2::kFPI2Clicked, "Instead");
  anon->Notify(DAZ2::kFPI2PointerEntered);
  ASSERT_EQ(host.events.size(), 3u);
  EXPECT_EQ(host.events[0].sender, "N");
  EXPECT_EQ(host.events[0].target, "nid");
  EXPECT_EQ(host.events[1].sender, "Instead");
  EXPECT_EQ(host.events[1].target, "nid");
  EXPECT_EQ(host.events[2].sender, "Anon");
  EXPECT_EQ(host.events[2].target, anon->GetId());
  EXPECT_EQ(host.events[2].code, DAZ2::kFPI2PointerEntered);
  EXPECT_TRUE(host.events[2].text.empty());
}

TEST_F(InputTest, TheSharedToolTipFollowsObjectsAndMovesBetweenHosts) {
  host.dpi = 120;
  ASSERT_TRUE(viewer.OpenFromText(Layout({"[Viewer]", "Dpi=96", "[Button]", "Name=A",
                                          "Position=L10,T20,L50,T40", "[Button]", "Name=B"})));
  ASSERT_TRUE(viewer.ResizeCanvas(100, 100));
  viewer.SetOffset(2, 3);
  host.calls.clear();
  auto* a = viewer.FindObject("A");
  auto* b = viewer.FindObject("B");
  // With no object there is nothing to attach the tip to, so UpdateToolTip returns false.
  EXPECT_FALSE(viewer.UpdateToolTip("Tip", nullptr));

  EXPECT_TRUE(viewer.UpdateToolTip("Tip", a));
  EXPECT_EQ(host.calls, (Lines{"tip-create", "tip-move", "tip-text Tip", "tip-show"}));
  // Left edge and 8 pixels below the bottom edge, in client pixels.
  EXPECT_EQ(host.tooltipAt, QPoint(14, 61));
  host.calls.clear();
  EXPECT_TRUE(viewer.UpdateToolTip("Tip", a));  // already shown
  // Empty text for an object that does not own the tip is ignored; only its owner a can hide it.
  EXPECT_TRUE(viewer.UpdateToolTip("", b));     // not b's tooltip
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(viewer.UpdateToolTip("", a));
  EXPECT_EQ(host.calls, (Lines{"tip-hide"}));

  // Another host takes the tooltip over; the same text shows there at once.
  ASSERT_TRUE(viewer.UpdateToolTip("Tip", a));
  FakeHost otherHost;
  TestViewer other(&otherHost);
  ASSERT_TRUE(other.OpenFromText(Layout({"[Button]", "Name=X"})));
  host.calls.clear();
  // The tooltip is one shared instance. The first host's window is destroyed and a new one is
  // created on the other host with the same text.
  EXPECT_TRUE(other.UpdateToolTip("Tip", other.FindObject("X")));
  EXPECT_EQ(host.calls, (Lines{"tip-destroy"}));
  EXPECT_EQ(otherHost.calls, (Lines{"tip-create", "tip-move", "tip-text Tip", "tip-show"}));

  // A mouse message on the first host takes the tooltip away from the other.
  otherHost.calls.clear();
  // Any mouse message on the first viewer's host destroys the other host's tip, leaving no tooltip
  // window at all.
  viewer.OnMessage(Mouse(T::kMouseMove, 0, 0));
  EXPECT_EQ(otherHost.calls, (Lines{"tip-destroy"}));
  EXPECT_FALSE(DAZ2::CTrackingToolTip::GetInstance().Exists());

  // Clearing a layout hides the tooltip of its object.
  ASSERT_TRUE(viewer.UpdateToolTip("Tip", a));
  host.calls.clear();
  // Clear hides the tip of its object a and resets the current object, so the tooltip keeps no
  // pointer into the cleared layout.
  viewer.Clear();
  EXPECT_EQ(host.calls, (Lines{"tip-hide"}));
  EXPECT_EQ(DAZ2::CTrackingToolTip::GetInstance().GetCurrentObject(), nullptr);
}

}  // namespace
