// The editable text with a list menu: stepping through the list, the popup
// menu, the list properties and the events relayed from the nested text.

#include <gtest/gtest.h>

#include "tests/daz2/fpi2_edit_test_support.h"

using namespace Daz2Test;
using Menu = DAZ2::CFPI2EditableTextWithMenu<DAZ2::CFPI2ViewerBase>;

namespace {

// The steps do not wrap: from C next stays C, and from A previous stays A. A text not in the list
// steps to the last entry for previous and the first for next. An empty list returns the current
// text.
TEST(ListMenuSteps, PreviousAndNextDoNotWrap) {
  const std::vector<std::string> abc = {"A", "B", "C"};
  struct Case {
    std::vector<std::string> list;
    const char* current;
    const char* prev;
    const char* next;
  };
  const Case cases[] = {
      {abc, "B", "A", "C"},  {abc, "C", "B", "C"}, {abc, "A", "A", "B"},
      {abc, "x", "C", "A"},  {{}, "x", "x", "x"},  {{"A", "B", "A"}, "A", "B", "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(DAZ2::GetPrevListText(c.list, c.current), c.prev);
    EXPECT_EQ(DAZ2::GetNextListText(c.list, c.current), c.next);
  }
}

TEST(ListMenuSteps, FirstLineStopsAtLfAndDropsItsCr) {
  // Only LF ends the line. A CR right before it is dropped, but a lone CR stays in the text.
  EXPECT_EQ(DAZ2::FirstLineOf("one\r\ntwo"), "one");
  EXPECT_EQ(DAZ2::FirstLineOf("one\ntwo"), "one");
  EXPECT_EQ(DAZ2::FirstLineOf("a\rb"), "a\rb");
  EXPECT_EQ(DAZ2::FirstLineOf(""), "");
}

class MenuTest : public EditFixture {
 protected:
  // By default the list is A, B, C with B current (index 1), on a single-line Tab stop.
  void OpenMenu(const char* option = "Option=TabStop,SingleLine") {
    Open(Layout({"[EditableTextWithMenu]", "Name=M", "Position=L0,T0,L100,T20",
                 "List=A,B,C", "Text=B", option}));
  }
};

TEST_F(MenuTest, UpAndDownStepThroughTheListAndAlwaysSendOneTwo) {
  OpenMenu();
  viewer.SetObjectBool("M", "EditVisible", true);
  FakeChildEdit* box = host.Edit();
  ASSERT_NE(box, nullptr);
  host.events.clear();
  // Down from B gives C and sends 1 and 2. At the end of the list Down keeps C but still sends 1
  // and 2 again.
  EXPECT_TRUE(box->Press(DAZ2::FPI2Key::kDown));
  EXPECT_EQ(Get("M", "Text"), "C");
  EXPECT_TRUE(box->Press(DAZ2::FPI2Key::kDown));
  EXPECT_EQ(Get("M", "Text"), "C");
  EXPECT_EQ(Events(), "M1 M2 M1 M2");
  EXPECT_TRUE(box->Press(DAZ2::FPI2Key::kUp));
  EXPECT_EQ(Get("M", "Text"), "B");
  // Return goes on to the nested text: its ending is relayed.
  host.events.clear();
  // Return is not used for stepping, so it reaches the nested text. Its ending's 1, 2 and 3 arrive
  // under M's name.
  EXPECT_TRUE(box->Press(DAZ2::FPI2Key::kReturn));
  EXPECT_EQ(Events(), "M1 M2 M3");
  EXPECT_EQ(Get("M", "Editing"), "false");
}

TEST_F(MenuTest, ButtonOpensTheMenuAndAChoiceSendsFourOneTwo) {
  // In the layout file, the list entry holds a backslash-n. The menu shows only "one", so the list
  // reader turns it into a line break, and the menu shows each entry's first line.
  Open(Layout({"[EditableTextWithMenu]", "Name=M", "Position=L0,T10,L100,T30",
               "List=one\\ntwo,,B", "Text=B"}));
  // Menu identifiers start at 1, so 2 picks the second item, the empty entry, while 0 below means
  // the menu was dismissed.
  host.menuAnswer = 2;  // the empty entry
  Click(92, 20);
  Release(92, 20);
  ASSERT_EQ(host.menus.size(), 1u);
  const auto& items = host.menus[0];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "one");
  // An empty entry is shown as a tab in the menu.
  EXPECT_EQ(items[1].text, "\t");
  EXPECT_EQ(items[2].text, "B");
  EXPECT_TRUE(items[2].checked);
  EXPECT_FALSE(items[0].checked);
  // The menu opens at the object's bottom-left corner: L0, and T30 as the bottom.
  EXPECT_EQ(host.menuAt, QPoint(0, 30));
  EXPECT_EQ(Get("M", "Text"), "");
  // The choice sends 4, then 1 and 2 for the new text.
  EXPECT_EQ(Events(), "M4 M1 M2");
  // Dismissed: nothing changes.
  host.events.clear();
  host.menuAnswer = 0;
  Click(92, 20);
  Release(92, 20);
  EXPECT_EQ(Events(), "");
}

TEST(PopupMenuBuilder, ASubMenuIsAnItemOfTheMenuItWasOpenedFromAndTakesTheItemsAfterIt) {
  DAZ2::CPopupMenuBuilder builder;
  // The builder starts with an empty root menu as its current menu.
  DAZ2::CFPI2Menu* root = builder.GetCurrentMenu();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->items.empty()) << "the root menu is no item of anything";
  root->InsertItem("one", builder.TakeNextIdentifier(), false);
  // OpenSubMenu adds an item to the current menu that points at the new menu, then makes the new
  // menu current, so later items go into it.
  ASSERT_TRUE(builder.OpenSubMenu("More"));
  DAZ2::CFPI2Menu* more = builder.GetCurrentMenu();
  ASSERT_NE(more, nullptr);
  ASSERT_NE(more, root);
  more->InsertItem("two", builder.TakeNextIdentifier(), true);
  ASSERT_TRUE(builder.OpenSubMenu("Deeper"));
  builder.GetCurrentMenu()->InsertItem("three", builder.TakeNextIdentifier(), false);

  ASSERT_EQ(root->items.size(), 2u);
  EXPECT_EQ(root->items[0].identifier, 1);
  EXPECT_EQ(root->items[0].subMenu, nullptr);
  EXPECT_EQ(root->items[1].text, "More");
  EXPECT_EQ(root->items[1].subMenu, more);
  ASSERT_EQ(more->items.size(), 2u);
  EXPECT_EQ(more->items[0].text, "two");
  EXPECT_EQ(more->items[0].identifier, 2);
  EXPECT_TRUE(more->items[0].checked);
  EXPECT_EQ(more->items[1].text, "Deeper");
  ASSERT_NE(more->items[1].subMenu, nullptr);
  ASSERT_EQ(more->items[1].subMenu->items.size(), 1u);
  EXPECT_EQ(more->items[1].subMenu->items[0].identifier, 3);
  // Three identifiers have been taken (1, 2 and 3), so only the indexes 0 to 2 are valid.
  for (const int index : {0, 1, 2}) EXPECT_TRUE(builder.IsValidIndex(index)) << index;
  for (const int index : {-1, 3}) EXPECT_FALSE(builder.IsValidIndex(index)) << index;
}

TEST_F(MenuTest, ListProperties) {
  OpenMenu();
  struct Case {
    const char* property;
    const char* value;
  };
  // Index counts from 0, so B is 1. Text2 is the third entry, and an index past the end, like
  // Text9, reads empty.
  const Case cases[] = {{"Index", "1"},   {"ListSize", "3"},  {"Text2", "C"},  {"Text9", ""},
                        {"TextForce", "A"}, {"NextText", "C"}, {"PrevText", "A"}};
  for (const Case& c : cases) EXPECT_EQ(Get("M", c.property), c.value) << c.property;
  EXPECT_TRUE(viewer.SetObjectString("M", "Index", "2"));
  EXPECT_EQ(Get("M", "Text"), "C");
  // An Index past the end is refused and the text is left as it was.
  EXPECT_FALSE(viewer.SetObjectString("M", "Index", "3"));
  // Setting a non-empty List is refused, while an empty one is accepted and clears the list, after
  // which Index reads -1.
  EXPECT_FALSE(viewer.SetObjectString("M", "List", "A,B,C"));
  EXPECT_TRUE(viewer.SetObjectString("M", "List", ""));
  EXPECT_EQ(Get("M", "ListSize"), "0");
  EXPECT_EQ(Get("M", "Index"), "-1");
}

TEST_F(MenuTest, NearTextTakesTheWholeEntryAndNoEditableTakesOnlyEntries) {
  Open(Layout({"[EditableTextWithMenu]", "Name=M", "Position=L0,T0,L100,T20",
               "List=first\\r\\nsecond,other", "Option=NoEditable"}));
  // NearText matches an entry's first line and takes the whole entry, CRLF included.
  EXPECT_TRUE(viewer.SetObjectString("M", "NearText", "first"));
  EXPECT_EQ(Get("M", "Text"), "first\r\nsecond");
  // With NoEditable, Text takes only list entries, while TextForce takes any text.
  EXPECT_FALSE(viewer.SetObjectString("M", "Text", "free"));
  EXPECT_TRUE(viewer.SetObjectString("M", "Text", "other"));
  EXPECT_TRUE(viewer.SetObjectString("M", "TextForce", "free"));
  EXPECT_EQ(Get("M", "Text"), "free");
  // Clicks do not start editing.
  Click(10, 10);
  EXPECT_EQ(Get("M", "Editing"), "false");
}

TEST_F(MenuTest, DisabledShowsNoMenuAndRelaysNeitherOneNorSeven) {
  OpenMenu("Option=AllAreaMenu");
  viewer.SetObjectBool("M", "EditVisible", true);
  // Beginning the edit relays the nested text's 7 as a focus request, so M takes the focus.
  EXPECT_EQ(viewer.GetFocusObject(), viewer.FindObject("M"));  // 7 relayed
  host.Edit()->Type("typed");
  viewer.SetObjectBool("M", "Enable", false);
  host.events.clear();
  // ShowMenu refuses while M is disabled, and no menu reaches the host.
  EXPECT_FALSE(Find<Menu>("M")->ShowMenu());
  EXPECT_TRUE(host.menus.empty());
  // The ending's 1 and 2 stay inside; its 8 still gives up the focus.
  viewer.SetObjectBool("M", "EditVisible", false);
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(Get("M", "Text"), "typed");
  EXPECT_EQ(viewer.GetFocusObject(), nullptr);
  // A new beginning is not relayed as a focus request.
  viewer.SetObjectBool("M", "EditVisible", true);
  EXPECT_EQ(viewer.GetFocusObject(), nullptr);
}

TEST_F(MenuTest, AllAreaMenuOpensOnAnyClickUnlessNoSelectable) {
  // With AllAreaMenu and NoEditable, a click anywhere in the object opens the menu.
  OpenMenu("Option=AllAreaMenu,NoEditable");
  Click(10, 10);
  EXPECT_EQ(host.menus.size(), 1u);
  // Adding NoSelectable opens no menu from either the body or the button area at (95, 10).
  OpenMenu("Option=AllAreaMenu,NoEditable,NoSelectable");
  host.menus.clear();
  Click(10, 10);
  Click(95, 10);
  Release(95, 10);
  EXPECT_TRUE(host.menus.empty());
}

}  // namespace
