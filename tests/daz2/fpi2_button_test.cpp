/*
 * Drives the button kind through mouse messages and property calls, and checks the event codes the
 * fake host receives. It also checks the mouse capture the host holds, the look state returned by
 * GetState, and the pixels drawn. CTrackingToolTip is a single shared instance whose owner moves
 * between hosts, so the fixture resets it before each test. Face colours come from a comma list
 * that ParseFaceColors reads item by item. SelectFaceColor then picks one item by look, falling
 * back to the first item for some looks and to 0 for others.
 */
#include "daz2/fpi2_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daz2/fpi2_tooltip.h"
#include "tests/daz2/fpi2_kind_test_support.h"

namespace {

using namespace DAZ2;
using Daz2Test::Layout;
using T = EFPI2MessageType;
using Button = CFPI2Button<CFPI2ViewerBase>;
using Codes = std::vector<int>;

// Only the type and the position are filled in; every other field keeps CFPI2Message's defaults.
CFPI2Message Mouse(T type, int x, int y) {
  CFPI2Message m;
  m.type = type;
  m.x = x;
  m.y = y;
  return m;
}

// The button B lies at (10, 10)-(50, 30) on a 100 × 100 canvas.
constexpr int kInX = 20, kInY = 20, kOutX = 80, kOutY = 80;

// Inside maps to (20, 20) within the button, and outside maps to (80, 80), clear of it.
struct Step {
  T type;
  bool inside;
};

class ButtonTest : public Daz2Test::KindsFixture {
 protected:
  // The tooltip instance outlives each test, so an owner left over from an earlier test is cleared
  // here.
  void SetUp() override {
    KindsFixture::SetUp();
    CTrackingToolTip::GetInstance().Reset();
  }

  // The group is set after opening, and the host's events and calls are cleared, so Run sees only
  // the messages sent afterwards.
  Button* OpenButton(std::initializer_list<const char*> extra, const char* group = "") {
    std::string layout = Layout({"[Button]", "Name=B", "Position=L10,T10,L50,T30"});
    // Each extra line gets its own CRLF terminator so it parses as a separate key.
    for (const char* line : extra) (layout += line) += "\r\n";
    Open(layout, 100, 100);
    viewer.SetGroup(group);
    host.events.clear();
    host.calls.clear();
    return Find<Button>("B");
  }
  // Offers the steps; the event codes the host received.
  Codes Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      viewer.OnMessage(Mouse(step.type, step.inside ? kInX : kOutX, step.inside ? kInY : kOutY));
    }
    Codes codes;
    // Every event must come from B with empty text; only the codes are returned for comparison.
    for (const CFPI2Event& event : host.events) {
      EXPECT_EQ(event.sender, "B");
      EXPECT_TRUE(event.text.empty());
      codes.push_back(event.code);
    }
    return codes;
  }
};

TEST_F(ButtonTest, EventSequences) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> extra;
    const char* group;
    std::vector<Step> steps;
    Codes events;
    bool pushed;
    int state;
    bool capture;  // the host holds the mouse capture afterwards
  };
  // Inside, entering sends 5, 12 and leaving sends 6, 13. A press sends 7, 5, and a release after
  // a press sends 1, 6 inside, or 6 alone outside. Hovering holds the capture; leaving or
  // releasing drops it.
  const Step enter{T::kMouseMove, true}, leave{T::kMouseMove, false};
  const Step down{T::kLButtonDown, true}, up{T::kLButtonUp, true};
  const Step upOutside{T::kLButtonUp, false}, downOutside{T::kLButtonDown, false};
  const Step dbl{T::kLButtonDblClk, true};
  const Case cases[] = {
      {"enter", {}, "", {enter}, {5, 12}, false, kFPI2ButtonHover, true},
      {"moving within sends nothing more",
       {},
       "",
       {enter, enter},
       {5, 12},
       false,
       kFPI2ButtonHover,
       true},
      {"enter and leave", {}, "", {enter, leave}, {5, 12, 6, 13}, false, kFPI2ButtonNormal, false},
      {"click", {}, "", {enter, down, up}, {5, 12, 7, 5, 1, 6}, false, kFPI2ButtonHover, false},
      {"pressed and held shows pushed",
       {},
       "",
       {enter, down},
       {5, 12, 7, 5},
       false,
       kFPI2ButtonPushed,
       true},
      {"leave while pressed, release outside",
       {},
       "",
       {enter, down, leave, upOutside},
       {5, 12, 7, 5, 6, 13, 6},
       false,
       kFPI2ButtonNormal,
       false},
      {"out and back in while held still clicks",
       {},
       "",
       {enter, down, leave, enter, up},
       {5, 12, 7, 5, 6, 13, 5, 12, 1, 6},
       false,
       kFPI2ButtonHover,
       false},
      {"a double click is a press",
       {},
       "",
       {enter, dbl, up},
       {5, 12, 7, 5, 1, 6},
       false,
       kFPI2ButtonHover,
       false},
      {"release without press", {}, "", {enter, up}, {5, 12}, false, kFPI2ButtonHover, true},
      {"press outside", {}, "", {downOutside, upOutside}, {}, false, kFPI2ButtonNormal, false},
      {"check button toggles",
       {"Option=CheckButton"},
       "",
       {enter, down, up},
       {5, 12, 7, 5, 1, 6},
       true,
       kFPI2ButtonPushed,
       false},
      {"check button toggles back",
       {"Option=CheckButton"},
       "",
       {enter, down, up, down, up},
       {5, 12, 7, 5, 1, 6, 7, 5, 1, 6},
       false,
       kFPI2ButtonHover,
       false},
      {"disabled",
       {"Option=Disable"},
       "",
       {enter, down, up},
       {},
       false,
       kFPI2ButtonDisabled,
       false},
      {"invisible object",
       {"Option=Invisible"},
       "",
       {enter, down, up},
       {},
       false,
       kFPI2ButtonNormal,
       false},
      {"pushed and PushedInvisible",
       {"Option=Pushed,PushedInvisible"},
       "",
       {enter, down, up},
       {},
       true,
       kFPI2ButtonInvisible,
       false},
      {"even with PushedTurnOver",
       {"Option=Pushed,PushedInvisible,PushedTurnOver"},
       "",
       {enter, down, up},
       {},
       true,
       kFPI2ButtonNormal,
       false},
      {"another group",
       {"Group=Other"},
       "Main",
       {enter, down, up},
       {},
       false,
       kFPI2ButtonNormal,
       false},
      {"its group",
       {"Group=Main"},
       "Main",
       {enter, down, up},
       {5, 12, 7, 5, 1, 6},
       false,
       kFPI2ButtonHover,
       false},
  };
  // The same fixture is reused for every case, and OpenButton reopens the layout each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Button* b = OpenButton(c.extra, c.group);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Run(c.steps), c.events);
    EXPECT_EQ(b->IsPushed(), c.pushed);
    EXPECT_EQ(b->GetState(), c.state);
    EXPECT_EQ(host.capture, c.capture);
    // Whenever the button records a press, the host must still hold the capture.
    EXPECT_FALSE(b->IsClicked() && !host.capture);
    // The host's capture flag is cleared so the next case starts without one.
    host.capture = false;
  }
}

TEST_F(ButtonTest, ConsumedMessagesAndFocus) {
  Button* b = OpenButton({});
  // Only the first move inside is consumed. Later moves within the button, and right-button
  // messages, are passed on.
  EXPECT_TRUE(viewer.OnMessage(Mouse(T::kMouseMove, kInX, kInY)));
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kMouseMove, kInX + 1, kInY)));
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kRButtonDown, kInX, kInY)));
  EXPECT_TRUE(viewer.OnMessage(Mouse(T::kLButtonDown, kInX, kInY)));
  // The press made the button the layout's focus.
  EXPECT_EQ(viewer.GetFocusObject(), b);
  // The release outside is consumed because a press is pending. The next release finds nothing
  // pending, so it is not consumed.
  EXPECT_TRUE(viewer.OnMessage(Mouse(T::kLButtonUp, kOutX, kOutY)));
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kLButtonUp, kInX, kInY)));
  // Edges: left and top inside, right and bottom outside.
  EXPECT_TRUE(b->HitTest({10, 10}));
  EXPECT_TRUE(b->HitTest({49.9f, 29.9f}));
  EXPECT_FALSE(b->HitTest({50, 20}));
  EXPECT_FALSE(b->HitTest({20, 30}));
  EXPECT_FALSE(b->HitTest({9.9f, 20}));
}

TEST_F(ButtonTest, CheckButtonTogglesFromItsStateAtThePress) {
  Button* b = OpenButton({"Option=CheckButton"});
  std::vector<std::string> seen;
  // The handler records Pushed at the moment the click event arrives, and returns true.
  host.handler = [&](const CFPI2Event& event) {
    std::string pushed;
    if (event.code == kFPI2Clicked && b->GetValue("Pushed", pushed)) seen.push_back(pushed);
    return true;
  };
  // The host pushes the button between press and release; the release
  // toggles from the state at the press, and the host sees the new state.
  viewer.OnMessage(Mouse(T::kLButtonDown, kInX, kInY));
  // Trace: pushed is false at the press, and the host sets it true. The release toggles from
  // false, so it ends true. The second round starts true and ends false.
  EXPECT_TRUE(b->SetValue("Pushed", "true"));
  viewer.OnMessage(Mouse(T::kLButtonUp, kInX, kInY));
  EXPECT_TRUE(b->IsPushed());
  viewer.OnMessage(Mouse(T::kLButtonDown, kInX, kInY));
  EXPECT_TRUE(b->SetValue("Pushed", "false"));
  viewer.OnMessage(Mouse(T::kLButtonUp, kInX, kInY));
  EXPECT_FALSE(b->IsPushed());
  EXPECT_EQ(seen, (std::vector<std::string>{"true", "false"}));

  // A plain button keeps Pushed as the host set it.
  b = OpenButton({"Option=Pushed"});
  viewer.OnMessage(Mouse(T::kLButtonDown, kInX, kInY));
  viewer.OnMessage(Mouse(T::kLButtonUp, kInX, kInY));
  EXPECT_TRUE(b->IsPushed());
}

TEST_F(ButtonTest, DisablingAHeldButtonReleasesTheCapture) {
  Button* b = OpenButton({});
  Run({{T::kMouseMove, true}, {T::kLButtonDown, true}});
  ASSERT_TRUE(host.capture);
  host.events.clear();
  // Disabling returns true and sends exactly one event, the capture release. It also clears both
  // the press and the hover.
  EXPECT_TRUE(b->SetValue("Enable", "false"));
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].code, kFPI2ReleaseCapture);
  EXPECT_FALSE(host.capture);
  EXPECT_FALSE(b->IsClicked());
  EXPECT_FALSE(b->IsHover());
  EXPECT_EQ(b->GetState(), kFPI2ButtonDisabled);
  // Already disabled: nothing is sent and nothing changes.
  host.events.clear();
  // Disabling again reports no change. Enabling reports a change but sends no event.
  EXPECT_FALSE(b->SetValue("Enable", "false"));
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(b->SetValue("Enable", "true"));
  EXPECT_TRUE(host.events.empty());
}

TEST_F(ButtonTest, ToolTipShowsBelowTheButtonWhileThePointerIsOverIt) {
  host.dpi = 120;  // zoom 1.25 against the layout's 96
  // At zoom 1.25 the pointer positions are client pixels. The point (20, 20) falls on B, and (80,
  // 20) falls on Quiet.
  Open(Layout({"[Viewer]", "Dpi=96", "[Button]", "Name=B", "Position=L10,T10,L50,T30",
               "ToolTip=Play \\n now", "[Button]", "Name=Quiet", "Position=L60,T10,L90,T30"}),
       200, 100);
  host.calls.clear();
  viewer.OnMessage(Mouse(T::kMouseMove, 20, 20));
  // The left edge and 8 pixels below the bottom edge, in client pixels; the
  // text is taken as written.
  EXPECT_EQ(host.tooltipAt, QPoint(12, 45));
  EXPECT_TRUE(host.tooltipShown);
  // Unlike the button's Text, the tooltip text is not unescaped.
  EXPECT_EQ(host.tooltipText, "Play \\n now");
  // Hovering never grabs the pointer: the capture is the viewer's record.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "capture"), 1);
  // The point (150, 90) is outside both buttons, so the tip hides.
  viewer.OnMessage(Mouse(T::kMouseMove, 150, 90));
  EXPECT_FALSE(host.tooltipShown);
  // A button without a tooltip never shows one.
  host.calls.clear();
  viewer.OnMessage(Mouse(T::kMouseMove, 80, 20));
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "tip-show"), 0);
  EXPECT_FALSE(host.tooltipShown);
  // Each change of look redraws the button's rectangle.
  host.invalidated.clear();
  viewer.OnMessage(Mouse(T::kMouseMove, 150, 90));
  ASSERT_FALSE(host.invalidated.empty());
  // Quiet's rectangle, 60..90 × 10..30, is scaled by 1.25 and rounded outwards: 75..112.5 becomes
  // 75..113, and 12.5..37.5 becomes 12..38. That gives a width of 38 and a height of 26.
  EXPECT_EQ(host.invalidated.back(), QRect(75, 12, 38, 26));
}

TEST_F(ButtonTest, TheSameTipShowsOnAnotherHostsButton) {
  OpenButton({"ToolTip=Same"});
  Daz2Test::FakeHost otherHost;
  Daz2Test::KindsViewer other(&otherHost);
  ASSERT_TRUE(other.ResizeCanvas(100, 100));
  ASSERT_TRUE(other.OpenFromText(
      Layout({"[Button]", "Name=X", "Position=L10,T10,L50,T30", "ToolTip=Same"})));
  viewer.OnMessage(Mouse(T::kMouseMove, kInX, kInY));
  ASSERT_TRUE(host.tooltipShown);
  // The pointer jumps to the other host's button without leaving this one
  // first: the tooltip is made anew there and shows the same text.
  other.OnMessage(Mouse(T::kMouseMove, kInX, kInY));
  EXPECT_FALSE(host.tooltipShown);
  EXPECT_TRUE(otherHost.tooltipShown);
  EXPECT_EQ(otherHost.tooltipText, "Same");
  EXPECT_EQ(CTrackingToolTip::GetInstance().GetOwner(), &otherHost);
}

TEST_F(ButtonTest, LooksByState) {
  struct Case {
    bool pushed, turnOver, invisible, enable, hover, clicked;
    int state;
  };
  // The table checks this order. Pushed is flipped by turnOver. If the flipped value is pushed and
  // PushedInvisible is set, the look is Invisible. Otherwise a disabled button is Disabled.
  // Otherwise a pushed button is Pushed. Otherwise hover with a press is Pushed, hover alone is
  // Hover, and everything else is Normal.
  const Case cases[] = {
      {false, false, false, true, false, false, kFPI2ButtonNormal},
      {false, false, false, true, true, false, kFPI2ButtonHover},
      {false, false, false, true, true, true, kFPI2ButtonPushed},
      // Pressed, then the pointer left: normal.
      {false, false, false, true, false, true, kFPI2ButtonNormal},
      {true, false, false, true, false, false, kFPI2ButtonPushed},
      {true, false, false, true, true, false, kFPI2ButtonPushed},
      {true, true, false, true, false, false, kFPI2ButtonNormal},
      {false, true, false, true, false, false, kFPI2ButtonPushed},
      {true, false, false, false, true, true, kFPI2ButtonDisabled},
      {true, false, true, true, false, false, kFPI2ButtonInvisible},
      {true, false, true, false, false, false, kFPI2ButtonInvisible},
      {false, true, true, true, false, false, kFPI2ButtonInvisible},
      {true, true, true, true, true, false, kFPI2ButtonHover},
      {false, false, true, false, false, false, kFPI2ButtonDisabled},
  };
  Button* b = OpenButton({});
  auto text = [](bool on) { return on ? "true" : "false"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.pushed << c.turnOver << c.invisible << c.enable << c.hover << c.clicked);
    // The trailing commas left when options are joined are accepted.
    WideUse::CIniSection::Values values{
        {"Option", std::string(c.turnOver ? "PushedTurnOver," : "") +
                       (c.invisible ? "PushedInvisible," : "") + (c.enable ? "" : "Disable")}};
    // The button is enabled first so that each case starts enabled before Load reads its options.
    b->SetValue("Enable", "true");
    b->Load(WideUse::CIniSection(&values));
    b->SetValue("Pushed", text(c.pushed));
    b->SetValue("Hover", text(c.hover));
    b->SetValue("Clicked", text(c.clicked));
    EXPECT_EQ(b->GetState(), c.state);
    std::string value;
    ASSERT_TRUE(b->GetValue("Clicked", value));
    EXPECT_EQ(value, text(c.clicked));
  }
  // "Hover" is not readable; the properties change only on "true" exactly.
  std::string value;
  EXPECT_FALSE(b->GetValue("Hover", value));
  b->SetValue("Pushed", "true");
  // Any text other than the exact "true" sets false. This returns true only because pushed really
  // changed from true.
  EXPECT_TRUE(b->SetValue("Pushed", "TRUE"));
  EXPECT_FALSE(b->IsPushed());
  EXPECT_FALSE(b->SetValue("Pushed", "no"));
}

TEST(ButtonFaceColors, ParsedFromTheListByItem) {
  const uint32_t face = ArgbFromSysColor(ESysColor::kBtnFace);
  struct Case {
    const char* value;
    std::vector<uint32_t> colors;
  };
  // An empty value yields an empty list. An item that does not read as hexadecimal still takes a
  // slot, with the value 0.
  const Case cases[] = {
      {"", {}},
      {"ff102030", {0xFF102030u}},
      {"DefaultFaceColor,ffc0c0c0", {face, 0xFFC0C0C0u}},
      // Only DefaultFaceColor is a name here; the others read as hexadecimal.
      {"DefaultShadowColor", {0xDEFAu}},
      {"0xff00ff00,nothing,ffff0000", {0xFF00FF00u, 0, 0xFFFF0000u}},
      // Quotes merge items: three counted, two yielded.
      {"\"a,b\",ff000001", {0xAu, 0xFF000001u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ParseFaceColors(c.value), c.colors);
  }
}

TEST(ButtonFaceColors, ChosenByLookAndListLength) {
  const std::vector<uint32_t> one{1}, two{1, 2}, three{1, 2, 3}, four{1, 2, 3, 4};
  struct Case {
    const std::vector<uint32_t>* colors;
    uint32_t normal, pushed, hover, disabled, invisible;
  };
  const std::vector<uint32_t> none;
  // Normal takes item 0. Pushed and hover take items 1 and 2, each falling back to item 0.
  // Disabled takes item 3 and falls back to 0. Invisible, and any unknown state, give 0.
  const Case cases[] = {
      {&none, 0, 0, 0, 0, 0},  {&one, 1, 1, 1, 0, 0},  {&two, 1, 2, 1, 0, 0},
      {&three, 1, 2, 3, 0, 0}, {&four, 1, 2, 3, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors->size());
    EXPECT_EQ(SelectFaceColor(*c.colors, kFPI2ButtonNormal), c.normal);
    EXPECT_EQ(SelectFaceColor(*c.colors, kFPI2ButtonPushed), c.pushed);
    EXPECT_EQ(SelectFaceColor(*c.colors, kFPI2ButtonHover), c.hover);
    EXPECT_EQ(SelectFaceColor(*c.colors, kFPI2ButtonDisabled), c.disabled);
    EXPECT_EQ(SelectFaceColor(*c.colors, kFPI2ButtonInvisible), c.invisible);
    EXPECT_EQ(SelectFaceColor(*c.colors, -1), 0u);
  }
}

TEST_F(ButtonTest, PropertiesOfThePushButton) {
  Button* b = OpenButton({"FaceColor=ff00ff00,ffff0000"});
  std::string value;
  ASSERT_TRUE(b->GetValue("FaceColor", value));
  // Reading FaceColor gives only the first colour, in lower-case hexadecimal with a 0x prefix.
  EXPECT_EQ(value, "0xff00ff00");
  // The same text changes nothing, even after the list was read.
  EXPECT_FALSE(b->SetValue("FaceColor", "ff00ff00,ffff0000"));
  EXPECT_EQ(b->GetFaceColors().size(), 2u);
  EXPECT_TRUE(b->SetValue("FaceColor", ""));
  ASSERT_TRUE(b->GetValue("FaceColor", value));
  EXPECT_EQ(value, "0x0");
  EXPECT_TRUE(b->SetValue("TextColor", "ff123456"));
  EXPECT_EQ(b->GetTextColor(), 0xFF123456u);
  // A 0x prefix reads as the same value, so SetValue reports no change. Unreadable text gives 0
  // and does count as a change.
  EXPECT_FALSE(b->SetValue("TextColor", "0xff123456"));
  EXPECT_TRUE(b->SetValue("TextColor", "zz"));
  EXPECT_EQ(b->GetTextColor(), 0u);
  // The escaped \n becomes a real newline. Setting the same escaped text again reports no change.
  EXPECT_TRUE(b->SetValue("Text", "Stop\\nnow"));
  EXPECT_EQ(b->GetCaption().GetText(), "Stop\nnow");
  EXPECT_FALSE(b->SetValue("Text", "Stop\\nnow"));
  // Common properties still reach the object.
  EXPECT_TRUE(b->SetValue("Visible", "false"));
  EXPECT_FALSE(b->IsVisible());
}

TEST_F(ButtonTest, LoadReadsTheCaptionBorderAndOptions) {
  Button* b = OpenButton({"Text=Play\\tlist \\\"A\\\"", "TextColor=ff0000ff", "Font=50%,Arial",
                          "Outline=2,ff00ff00", "Round=4,5,6,7", "Width=2", "TColor=ff123456",
                          "Option=Edge,CheckButton", "ToolTip=a\\tb"});
  ASSERT_NE(b, nullptr);
  // \t and \" are unescaped in the caption; the tooltip keeps its backslashes.
  EXPECT_EQ(b->GetCaption().GetText(), "Play\tlist \"A\"");
  EXPECT_EQ(b->GetTextColor(), 0xFF0000FFu);
  // The percent form means nothing to a button: 50 points, not relative.
  EXPECT_EQ(b->GetCaption().GetFontSize(), 50.0);
  EXPECT_EQ(b->GetCaption().GetRelativeSize(), 0.0);
  EXPECT_EQ(b->GetCaption().GetFaceName(), "Arial");
  EXPECT_EQ(b->GetCaption().GetOutlineSize(), 2);
  EXPECT_EQ(b->GetCaption().GetOutlineColor(), 0xFF00FF00u);
  EXPECT_EQ(b->GetCaption().GetHAlign(), kFPI2AlignCenter);
  EXPECT_EQ(b->GetCaption().GetVAlign(), kFPI2AlignCenter);
  // Round lets the border read the whole section.
  EXPECT_EQ(b->GetBorder().GetShapeSettings().radiusTopLeft, 4);
  EXPECT_EQ(b->GetBorder().GetShapeSettings().radiusBottomRight, 7);
  EXPECT_EQ(b->GetBorder().GetPenWidth(), 2);
  EXPECT_TRUE(b->HasEdgeOption());
  EXPECT_TRUE(b->IsCheckButton());
  EXPECT_EQ(b->GetToolTipText(), "a\\tb");
  EXPECT_EQ(b->GetName(), "B");

  // Without Round the border keeps its defaults; a Font without a face
  // takes the layout's.
  b = OpenButton({"Width=3", "Font=0"});
  // Without Round, Width=3 is ignored and the pen stays at 1. A zero font size yields 10.
  EXPECT_EQ(b->GetBorder().GetPenWidth(), 1);
  EXPECT_EQ(b->GetCaption().GetFontSize(), 10.0);
  EXPECT_EQ(b->GetCaption().GetFaceName(), b->GetFontName());
  EXPECT_FALSE(b->HasEdgeOption());
}

// Face, border and caption by look. The button fills a 60 × 30 canvas; the
// border's side pixels are probed in the middle of each side.
TEST_F(ButtonTest, DrawsFaceBorderAndCaptionByLook) {
  const QRgb light = ArgbFromSysColor(ESysColor::kBtnHighlight);
  const QRgb shadow = ArgbFromSysColor(ESysColor::kBtnShadow);
  const QRgb none = 0;
  struct Case {
    const char* name;
    const char* option;
    const char* property;  // set to "true" ("Enable": "false")
    bool drawn;
    QRgb face, top, left, right, bottom;
    QRgb caption;
    float captionShift;
  };
  // The FaceColor items are used as normal blue, pushed green, hover red and disabled gray. Hover
  // and pushed draw the edge even without the Edge option. Pushed swaps the light and shadow sides
  // and shifts the caption by 1. Disabled paints its caption in the shadow colour.
  const Case cases[] = {
      // Without a border the face leaves the last column and row.
      {"normal, flat", "Option=", "", true, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, none, none,
       0xFF111111u, 0},
      {"normal with Edge", "Option=Edge", "", true, 0xFF0000FFu, light, light, shadow, shadow,
       0xFF111111u, 0},
      {"hover", "Option=", "Hover", true, 0xFFFF0000u, light, light, shadow, shadow, 0xFF111111u,
       0},
      {"pushed", "Option=", "Pushed", true, 0xFF00FF00u, shadow, shadow, light, light, 0xFF111111u,
       1},
      {"turned over", "Option=PushedTurnOver", "", true, 0xFF00FF00u, shadow, shadow, light, light,
       0xFF111111u, 1},
      {"disabled, flat", "Option=", "Enable", true, 0xFF808080u, 0xFF808080u, 0xFF808080u, none,
       none, shadow, 0},
      {"disabled with Edge", "Option=Edge", "Enable", true, 0xFF808080u, shadow, shadow, shadow,
       shadow, shadow, 0},
      {"invisible", "Option=PushedInvisible", "Pushed", false, none, none, none, none, none,
       0xFF111111u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(Layout({"[Button]", "Name=B", "Position=L0,T0,R0,B0",
                 "FaceColor=ff0000ff,ff00ff00,ffff0000,ff808080", "TextColor=ff111111", c.option}),
         60, 30);
    auto* b = Find<Button>("B");
    ASSERT_NE(b, nullptr);
    // An empty property means nothing is set. Enable is set to false; the other properties are set
    // to true.
    if (*c.property)
      b->SetValue(c.property, std::string(c.property) == "Enable" ? "false" : "true");
    // The canvas keeps the last drawing, so the button is redrawn after each property change.
    Redraw();
    EXPECT_EQ(Pixel(30, 15), c.face);
    EXPECT_EQ(Pixel(30, 0), c.top);
    EXPECT_EQ(Pixel(0, 15), c.left);
    EXPECT_EQ(Pixel(59, 15), c.right);
    EXPECT_EQ(Pixel(30, 29), c.bottom);
    // An invisible button draws nothing, so its caption is not checked.
    if (!c.drawn) continue;
    EXPECT_EQ(b->GetCaption().GetColor(), c.caption);
    const CFPI2RectF caption = b->GetCaption().GetRect();
    EXPECT_FLOAT_EQ(caption.x, c.captionShift);
    EXPECT_FLOAT_EQ(caption.y, c.captionShift);
    EXPECT_FLOAT_EQ(caption.width, 60);
    EXPECT_FLOAT_EQ(caption.height, 30);
  }
}

TEST_F(ButtonTest, FacesFollowTheRoundedOutline) {
  Open(
      Layout({"[Button]", "Name=B", "Position=L0,T0,R0,B0", "FaceColor=ff0000ff", "Round=8,8,8,8"}),
      60, 30);
  // The corner lies outside the curve; the middle and the straight sides
  // are face.
  EXPECT_EQ(qAlpha(Pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(Pixel(59, 29)), 0);
  EXPECT_EQ(Pixel(30, 15), 0xFF0000FFu);
  EXPECT_EQ(Pixel(0, 15), 0xFF0000FFu);
  EXPECT_EQ(Pixel(30, 0), 0xFF0000FFu);
  EXPECT_EQ(Pixel(58, 15), 0xFF0000FFu);
  EXPECT_EQ(Pixel(30, 28), 0xFF0000FFu);
  // Near the corner, inside the bounding rectangle but outside the curve.
  EXPECT_EQ(qAlpha(Pixel(1, 1)), 0);
  EXPECT_EQ(Pixel(4, 4), 0xFF0000FFu);
}

TEST_F(ButtonTest, DefaultFaceAndSecondColourOnTheCanvas) {
  // The default name resolves to the system face colour. Hover, with no third item, falls back to
  // item 0. Pushed uses item 1. Disabled, with no fourth item, gets 0 and stays transparent.
  Open(
      Layout({"[Button]", "Name=B", "Position=L0,T0,R0,B0", "FaceColor=DefaultFaceColor,ffc0c0c0"}),
      40, 20);
  auto* b = Find<Button>("B");
  EXPECT_EQ(Pixel(20, 10), ArgbFromSysColor(ESysColor::kBtnFace));
  b->SetValue("Hover", "true");
  Redraw();
  EXPECT_EQ(Pixel(20, 10), ArgbFromSysColor(ESysColor::kBtnFace));
  b->SetValue("Pushed", "true");
  Redraw();
  EXPECT_EQ(Pixel(20, 10), 0xFFC0C0C0u);
  b->SetValue("Enable", "false");
  Redraw();
  EXPECT_EQ(qAlpha(Pixel(20, 10)), 0);
}

}  // namespace
