// The edit box: a child edit only while visible in the current group, its
// text kept across, event 1 on every change, styles from the section.

#include <gtest/gtest.h>

#include "tests/daz2/fpi2_edit_test_support.h"

using namespace Daz2Test;
using EditObject = DAZ2::CFPI2Edit<DAZ2::CFPI2ViewerBase>;

namespace {

class EditTest : public EditFixture {};

TEST_F(EditTest, BoxExistsOnlyWhileVisibleAndKeepsTheTypedText) {
  // Position L10,T20,L110,T40 becomes a 100 by 20 box geometry. Opening draws and invalidates, so
  // the box already exists and holds the focus.
  Open(Layout({"[Edit]", "Name=E", "Position=L10,T20,L110,T40", "Text=start"}));
  auto* edit = Find<EditObject>("E");
  ASSERT_TRUE(edit->HasWindow());
  FakeChildEdit* box = host.Edit();
  EXPECT_EQ(box->text, "start");
  EXPECT_EQ(box->geometry, QRect(10, 20, 100, 20));
  EXPECT_TRUE(box->HasFocus());

  box->Type("typed");
  // Typing is a text change and yields event code 1. Opening cleared the events, so this is the
  // only one.
  EXPECT_EQ(host.Codes(), std::vector<int>({1}));
  viewer.SetObjectBool("E", "Visible", false);
  // Changing Visible does nothing to the box until the layout is drawn again and the window
  // objects follow.
  Refresh();
  EXPECT_FALSE(edit->HasWindow());
  EXPECT_TRUE(host.edits.empty());
  // The box is gone, but the object kept the last typed text.
  EXPECT_EQ(Get("E", "Text"), "typed");

  // Set while hidden: held, and handed to the next box.
  EXPECT_TRUE(viewer.SetObjectString("E", "Text", "later"));
  EXPECT_FALSE(viewer.SetObjectString("E", "Text", "later"));
  viewer.SetObjectBool("E", "Visible", true);
  Refresh();
  ASSERT_TRUE(edit->HasWindow());
  EXPECT_EQ(host.Edit()->text, "later");
  // Showing again builds a second box instead of reusing the first.
  EXPECT_EQ(host.created, 2);
}

TEST_F(EditTest, BoxClosesOutsideTheCurrentGroup) {
  Open(Layout({"[Edit]", "Name=E", "Group=A", "Position=L0,T0,L50,T20"}));
  EXPECT_TRUE(Find<EditObject>("E")->HasWindow());
  // Selecting another group closes the box at the next refresh, and selecting its own group again
  // reopens it.
  viewer.SetGroup("B");
  Refresh();
  EXPECT_FALSE(Find<EditObject>("E")->HasWindow());
  viewer.SetGroup("A");
  Refresh();
  EXPECT_TRUE(Find<EditObject>("E")->HasWindow());
}

TEST_F(EditTest, EverySetOrTypedChangeIsEventOneAndAnEqualTextSendsNothing) {
  Open(Layout({"[Edit]", "Name=E", "Id=e1", "Position=L0,T0,L50,T20"}));
  // The set, then the two typed texts, give three events. The repeated equal set gives no event.
  EXPECT_TRUE(viewer.SetObjectString("E", "Text", "a"));
  EXPECT_FALSE(viewer.SetObjectString("E", "Text", "a"));
  host.Edit()->Type("ab");
  host.Edit()->Type("abc");
  ASSERT_EQ(host.Codes(), std::vector<int>({1, 1, 1}));
  // The event carries the object's Name as sender and its Id as target.
  EXPECT_EQ(host.events[0].sender, "E");
  EXPECT_EQ(host.events[0].target, "e1");
}

TEST_F(EditTest, StylesComeFromTheSection) {
  struct Case {
    const char* option;
    const char* align;
    DAZ2::CFPI2EditStyle want;
  };
  // The expected style fields run multiLine, vScroll, readOnly, password, clientEdge, alignment.
  // An unknown option sets none of them, and Align letters map to the alignment numbers shown.
  const Case cases[] = {
      {"Option=MultiLine,VScroll", "Align=C", {true, true, false, false, false, 1}},
      {"Option=ReadOnly,Password", "Align=B", {false, false, true, true, false, 2}},
      {"Option=Edge", "Align=R", {false, false, false, false, true, 2}},
      {"Option=Other", "Align=T", {false, false, false, false, false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.align);
    // Each case gets its own host and viewer, since style is read only when a box is made. Setting
    // other.viewer mirrors the wiring EditFixture does in its constructor.
    EditHost other;
    EditViewer view(&other);
    other.viewer = &view;
    ASSERT_TRUE(view.ResizeCanvas(100, 50));
    ASSERT_TRUE(view.OpenFromText(
        Layout({"[Edit]", "Name=E", "Position=L0,T0,L50,T20", c.option, c.align})));
    view.DrawVisible();
    view.Invalidate(true, false);
    ASSERT_NE(other.Edit(), nullptr);
    const DAZ2::CFPI2EditStyle& got = other.Edit()->style;
    EXPECT_EQ(got.multiLine, c.want.multiLine);
    EXPECT_EQ(got.vScroll, c.want.vScroll);
    EXPECT_EQ(got.readOnly, c.want.readOnly);
    EXPECT_EQ(got.password, c.want.password);
    EXPECT_EQ(got.clientEdge, c.want.clientEdge);
    EXPECT_EQ(got.alignment, c.want.alignment);
  }
}

TEST_F(EditTest, ReadOnlyAtRunTimeWaitsForTheNextBox) {
  Open(Layout({"[Edit]", "Name=E", "Position=L0,T0,L50,T20"}));
  // The set reports a change, but the open box keeps the style it was made with.
  EXPECT_TRUE(viewer.SetObjectString("E", "ReadOnly", "true"));
  EXPECT_FALSE(host.Edit()->style.readOnly);
  // Hiding and showing again makes a new box, which picks up ReadOnly.
  viewer.SetObjectBool("E", "Visible", false);
  Refresh();
  viewer.SetObjectBool("E", "Visible", true);
  Refresh();
  EXPECT_TRUE(host.Edit()->style.readOnly);
}

TEST_F(EditTest, FontDefaultsToTenPointsAndTakesTenthsOfPoints) {
  Open(Layout({"[Viewer]", "DefaultFontName=Face A", "[Edit]", "Name=E", "Position=L0,T0,L50,T20",
               "[Edit]", "Name=F", "Position=L0,T30,L50,T50", "Font=12.5,Face B"}));
  // With no Font key, the size is 100 tenths, that is ten points, and the face comes from the
  // Viewer section's DefaultFontName. "12.5" becomes 125 tenths.
  EXPECT_EQ(Find<EditObject>("E")->GetFontTenths(), 100);
  EXPECT_EQ(Find<EditObject>("E")->GetFontFace(), "Face A");
  EXPECT_EQ(Find<EditObject>("F")->GetFontTenths(), 125);
  EXPECT_EQ(host.Edit()->fontTenths, 125);
  EXPECT_EQ(host.Edit()->fontFace, "Face B");
  // A font the box cannot make leaves the old one.
  EXPECT_FALSE(viewer.SetObjectString("F", "Font", "9,NoSuchFont"));
  EXPECT_EQ(Find<EditObject>("F")->GetFontTenths(), 125);
}

TEST_F(EditTest, ScrollLastShowsTheLastLine) {
  Open(Layout({"[Edit]", "Name=E", "Position=L0,T0,L50,T50", "Option=MultiLine,ScrollLast"}));
  viewer.SetObjectString("E", "Text", "1\n2\n3\n4");
  // The fake adds up every ScrollLines call, so a total of 4 matches the four lines of
  // "1\n2\n3\n4".
  EXPECT_EQ(host.Edit()->scrolled, 4);
}

TEST_F(EditTest, SelectPositionNeedsTwoNumbersAndControlASelectsAll) {
  Open(Layout({"[Edit]", "Name=E", "Position=L0,T0,L50,T20", "Text=abcdef"}));
  FakeChildEdit* box = host.Edit();
  EXPECT_TRUE(viewer.SetObjectString("E", "SelectPosition", "2,5"));
  EXPECT_EQ(Get("E", "SelectPosition"), "2,5");
  for (const char* bad : {"3", "x,4", ""}) {
    // A value without two numbers is accepted as a set, but it leaves the selection as it was.
    EXPECT_TRUE(viewer.SetObjectString("E", "SelectPosition", bad)) << bad;
    EXPECT_EQ(Get("E", "SelectPosition"), "2,5") << bad;
  }
  // A plain A goes through unhandled. Control+A is swallowed and selects the whole six-character
  // text.
  EXPECT_FALSE(box->Press('A'));
  EXPECT_TRUE(box->Press('A', true));
  EXPECT_EQ(Get("E", "SelectPosition"), "0,6");
}

TEST_F(EditTest, AnswersNoCommonProperty) {
  Open(Layout({"[Edit]", "Name=E", "Position=L0,T0,L50,T20"}));
  std::string value;
  // The edit object answers neither Visible nor Width through GetObjectProperty.
  EXPECT_FALSE(viewer.GetObjectProperty("E", "Visible", value));
  EXPECT_FALSE(viewer.GetObjectProperty("E", "Width", value));
}

TEST_F(EditTest, CloseKeepsTheTextAndGivesTheFocusToTheHost) {
  Open(Layout({"[Edit]", "Name=E", "Position=L0,T0,L50,T20"}));
  host.Edit()->Type("kept");
  // Calls are cleared after typing, so only what CloseEditWindow does is recorded.
  host.calls.clear();
  Find<EditObject>("E")->CloseEditWindow(true);
  // Closing with true hands the focus back to the host exactly once.
  EXPECT_EQ(host.calls, std::vector<std::string>({"focus"}));
  EXPECT_EQ(Get("E", "Text"), "kept");
}

}  // namespace
