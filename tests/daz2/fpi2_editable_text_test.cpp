// The editable text: the number check, the events of an editing ending by
// Return, Tab and the loss of focus, and the drawn looks.

#include <gtest/gtest.h>

#include "tests/daz2/fpi2_edit_test_support.h"

using namespace Daz2Test;
using Editable = DAZ2::CFPI2EditableText<DAZ2::CFPI2ViewerBase>;

namespace {

// The check also lets through partial entries, such as a lone minus, a lone point or an empty
// string, so a number can be typed one key at a time. A second point, a minus that is not first, a
// leading space, a letter or the double-byte digit all fail.
TEST(EditableNumber, AcceptsDigitsOnePointAndALeadingMinus) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"-12.5", true}, {"7", true},    {"-", true},      {".", true},       {"", true},
      {"1.2.3", false}, {"12a", false}, {"--1", false},   {"1-2", false},    {" 1", false},
      {"\x82\x50", false},  // a double-byte digit
  };
  for (const Case& c : cases) EXPECT_EQ(DAZ2::IsEditableNumber(c.text), c.valid) << c.text;
}

class EditableTextTest : public EditFixture {
 protected:
  // Two editable texts side by side, both Tab stops.
  void OpenTwo(const char* extraOption = "") {
    // The extra options are appended straight onto A's Option line, so extraOption must start with
    // a comma, as ",Number" does.
    Open(Layout({"[EditableText]", "Name=A", "Position=L0,T0,L80,T20", "Text=one",
                 (std::string("Option=TabStop,SingleLine") + extraOption).c_str(),
                 "[EditableText]", "Name=B", "Position=L100,T0,L180,T20", "Text=two",
                 "Option=TabStop,SingleLine"}));
  }
};

TEST_F(EditableTextTest, ClickBeginsEditingReturnEndsItWithOneTwoThreeEight) {
  OpenTwo();
  // The click is not reported as taken, yet it begins editing A. The child edit then covers A's
  // whole rectangle with A's text, and A takes the focus.
  EXPECT_FALSE(Click(10, 10));
  EXPECT_EQ(Get("A", "Editing"), "true");
  ASSERT_NE(host.Edit(), nullptr);
  EXPECT_EQ(host.Edit()->text, "one");
  EXPECT_EQ(host.Edit()->geometry, QRect(0, 0, 80, 20));
  EXPECT_EQ(viewer.GetFocusObject(), viewer.FindObject("A"));
  // "Return" reads true while the events of the ending are handled.
  std::vector<std::string> returnDuring;
  // Code 7 is skipped, so only the events of the ending are recorded along with the value Return
  // had while each was handled.
  host.handler = [&](const DAZ2::CFPI2Event& e) {
    if (e.sender == "A" && e.code != 7) returnDuring.push_back(Get("A", "Return"));
    return true;
  };
  // Return ends editing even though the text is unchanged, and still sends 1, 2 and 3. The A7 in
  // the list is left over from the click that began editing.
  EXPECT_TRUE(host.Edit()->Press(DAZ2::FPI2Key::kReturn));  // text unchanged
  // 8 gives up the focus and is not passed on to the host.
  EXPECT_EQ(Events(), "A7 A1 A2 A3");
  EXPECT_EQ(viewer.GetFocusObject(), nullptr);
  EXPECT_EQ(returnDuring, std::vector<std::string>({"true", "true", "true"}));
  EXPECT_EQ(Get("A", "Return"), "false");
  EXPECT_EQ(Get("A", "Editing"), "false");
  EXPECT_TRUE(host.edits.empty());
}

TEST_F(EditableTextTest, FocusLossEndsEditingAndSendsOneTwoOnlyOnAChange) {
  OpenTwo();
  // Only the outcome matters: either the setter reports success or A is already editing.
  ASSERT_TRUE(viewer.SetObjectBool("A", "EditVisible", true) || Get("A", "Editing") == "true");
  host.Edit()->LoseFocus();
  // With the text unchanged, losing the focus adds nothing after the beginning's 7, which is
  // unlike Return.
  EXPECT_EQ(Events(), "A7");
  EXPECT_EQ(viewer.GetFocusObject(), nullptr);

  host.events.clear();
  viewer.SetObjectBool("A", "EditVisible", true);
  host.Edit()->Type("new");  // the edit part's own change event, under the same Name
  host.Edit()->LoseFocus();
  // The first A1 comes from Type; the ending then sends 1 and 2 with no 3, and the new text is
  // kept.
  EXPECT_EQ(Events(), "A7 A1 A1 A2");
  EXPECT_EQ(Find<Editable>("A")->GetTextPart().GetText(), "new");
}

TEST_F(EditableTextTest, TabMovesEditingToTheNextStop) {
  OpenTwo();
  Click(10, 10);
  host.Edit()->Type("changed");
  host.events.clear();
  EXPECT_TRUE(host.Edit()->Press(DAZ2::FPI2Key::kTab));
  // Tab ends A with 1 and 2 but no 3, then begins B, whose 7 asks for the focus.
  EXPECT_EQ(Events(), "A1 A2 B7");
  EXPECT_EQ(Get("A", "Editing"), "false");
  EXPECT_EQ(Get("B", "Editing"), "true");
  EXPECT_EQ(host.Edit()->text, "two");
  // Editing selects the whole text when Tab starts it.
  EXPECT_EQ(Get("B", "SelectPosition"), "0,3");
}

// Tab from an edit that is no Tab stop goes on from its place, and what
// was typed there becomes its text.
TEST_F(EditableTextTest, TabFromAnEditWithoutTabStopKeepsWhatWasTyped) {
  Open(Layout({"[EditableText]", "Name=A", "Position=L0,T0,L80,T20", "Text=one", "Option=SingleLine",
               "[EditableText]", "Name=B", "Position=L100,T0,L180,T20", "Text=two", "Option=TabStop,SingleLine"}));
  Click(10, 10);
  ASSERT_EQ(Get("A", "Editing"), "true");
  host.Edit()->Type("typed");
  host.events.clear();
  // A is not a Tab stop, yet Tab still moves on to B, and A keeps what was typed.
  EXPECT_TRUE(host.Edit()->Press(DAZ2::FPI2Key::kTab));
  EXPECT_EQ(Events(), "A1 A2 B7");
  EXPECT_EQ(Get("A", "Editing"), "false");
  EXPECT_EQ(Find<Editable>("A")->GetTextPart().GetText(), "typed");
  EXPECT_EQ(Get("B", "Editing"), "true");
}

TEST_F(EditableTextTest, ClickOutsideEndsEditingAndDisabledIgnoresClicks) {
  OpenTwo();
  Click(10, 10);
  // The point (90, 50) lies outside both A and B. The unchanged edit ends without 1 or 2, so only
  // the beginning's 7 is listed.
  Click(90, 50);
  EXPECT_EQ(Events(), "A7");
  EXPECT_EQ(Get("A", "Editing"), "false");
  viewer.SetObjectBool("A", "Enable", false);
  host.events.clear();
  // A disabled A ignores the click: no event is sent and no editing begins.
  Click(10, 10);
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(Get("A", "Editing"), "false");
}

TEST_F(EditableTextTest, DisablingWhileEditingEndsEditingFirst) {
  OpenTwo();
  Click(10, 10);
  host.Edit()->Type("x");
  host.events.clear();
  // Disabling ends the edit first, and because the text changed, the ending sends 1 and 2.
  viewer.SetObjectBool("A", "Enable", false);
  EXPECT_EQ(Events(), "A1 A2");
  EXPECT_EQ(Get("A", "Editing"), "false");
  EXPECT_EQ(Get("A", "Enable"), "false");
}

TEST_F(EditableTextTest, NumberModeResetsABadEntry) {
  OpenTwo(",Number");
  Click(10, 10);
  host.Edit()->Type("12a");
  // "12a" fails the number check, so ending with Return puts back "one" in both the text part and
  // the Text property.
  host.Edit()->Press(DAZ2::FPI2Key::kReturn);
  EXPECT_EQ(Find<Editable>("A")->GetTextPart().GetText(), "one");
  EXPECT_EQ(Get("A", "Text"), "one");
  Click(10, 10);
  host.Edit()->Type("-4.5");
  // "-4.5" passes the check, so losing the focus keeps it.
  host.Edit()->LoseFocus();
  EXPECT_EQ(Find<Editable>("A")->GetTextPart().GetText(), "-4.5");
}

TEST_F(EditableTextTest, TextSetWhileEditingReachesOnlyTheBox) {
  OpenTwo();
  Click(10, 10);
  // While editing, a Text set goes only to the box and Text reads back the box; the text part
  // keeps "one". SetText with true writes the part directly.
  viewer.SetObjectString("A", "Text", "live");
  EXPECT_EQ(Get("A", "Text"), "live");
  EXPECT_EQ(Find<Editable>("A")->GetTextPart().GetText(), "one");
  EXPECT_TRUE(Find<Editable>("A")->SetText("forced", true));
  EXPECT_EQ(Find<Editable>("A")->GetTextPart().GetText(), "forced");
}

TEST_F(EditableTextTest, ClickPlacesTheCaretOrSelectsAll) {
  Open(Layout({"[EditableText]", "Name=A", "Position=L0,T0,L80,T20", "Text=abc",
               "[EditableText]", "Name=S", "Position=L0,T40,L80,T60", "Text=abc",
               "Option=SelectAll"}));
  // Without SelectAll, the click point is handed to the edit to place the caret. With SelectAll
  // the edit gets (-1, -1) instead, and all three characters end up selected.
  Click(15, 5);
  EXPECT_EQ(host.Edit()->clicked, QPoint(15, 5));
  EXPECT_EQ(Get("A", "SelectPosition"), "-1,3");
  Click(15, 45);
  EXPECT_EQ(host.Edit()->clicked, QPoint(-1, -1));
  EXPECT_EQ(Get("S", "SelectPosition"), "0,3");
}

TEST_F(EditableTextTest, OptionLineDecidesSingleOrMultiLine) {
  struct Case {
    const char* option;  // nullptr: no Option key
    bool returnEnds;
  };
  // A missing Option key means single line, while an Option line without SingleLine means multi
  // line, and MultiLine wins over SingleLine. Only single line lets Return end editing.
  const Case cases[] = {{nullptr, true}, {"Option=Edge", false}, {"Option=Edge,SingleLine", true},
                        {"Option=SingleLine,MultiLine", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option ? c.option : "(none)");
    // Each case builds its own host and viewer, so an edit left open by a multi-line case cannot
    // affect the next one.
    EditHost other;
    EditViewer view(&other);
    other.viewer = &view;
    ASSERT_TRUE(view.ResizeCanvas(100, 50));
    std::string layout = Layout({"[EditableText]", "Name=A", "Position=L0,T0,L80,T20"});
    if (c.option) layout += Layout({c.option});
    ASSERT_TRUE(view.OpenFromText(layout));
    view.SetObjectBool("A", "EditVisible", true);
    ASSERT_NE(other.Edit(), nullptr);
    EXPECT_EQ(other.Edit()->Press(DAZ2::FPI2Key::kReturn), c.returnEnds);
    std::string editing;
    view.GetObjectProperty("A", "Editing", editing);
    EXPECT_EQ(editing, c.returnEnds ? "false" : "true");
  }
}

TEST_F(EditableTextTest, EdgeOptionPutsTheBoxOneUnitInsideWithoutItsOwnEdge) {
  Open(Layout({"[EditableText]", "Name=A", "Position=L10,T10,L90,T30", "Option=Edge,SingleLine"}));
  viewer.SetObjectBool("A", "EditVisible", true);
  // The object (10, 10)–(90, 30) is 80 × 20. One unit inside each side gives (11, 11) with a size
  // of 78 × 18.
  EXPECT_EQ(host.Edit()->geometry, QRect(11, 11, 78, 18));
  EXPECT_FALSE(host.Edit()->style.clientEdge);
}

TEST_F(EditableTextTest, PasswordDrawsAsterisksAndMasksTheBox) {
  // Drawn as asterisks: the canvas differs from the same text drawn plainly.
  Open(Layout({"[EditableText]", "Name=A", "Position=L0,T0,L100,T20", "Text=WWWW",
               "Option=Password,BackColorWhite", "Color=FF000000", "[EditableText]", "Name=B",
               "Position=L0,T40,L100,T60", "Text=WWWW", "Option=BackColorWhite",
               "Color=FF000000"}));
  const QImage& canvas = viewer.GetCanvas();
  // The bottom-right pixel of A is white, which shows that BackColorWhite filled the background.
  EXPECT_EQ(qUnpremultiply(canvas.pixel(99, 19)), qRgba(255, 255, 255, 255));
  bool differ = false;
  // Compares A with B, 40 units below, which has the same text drawn plainly. Any difference shows
  // that A drew something else, namely asterisks.
  for (int y = 0; y < 20 && !differ; ++y)
    for (int x = 0; x < 100 && !differ; ++x) differ = canvas.pixel(x, y) != canvas.pixel(x, y + 40);
  EXPECT_TRUE(differ);
  viewer.SetObjectBool("A", "EditVisible", true);
  EXPECT_TRUE(host.Edit()->style.password);
  // The child edit gets the password style but the real text, not asterisks.
  EXPECT_EQ(host.Edit()->text, "WWWW");
}

}  // namespace
