#pragma once
// The record a layout object hands to its viewer and the viewer to its host.

#include <string>
#include <utility>

namespace DAZ2 {

// What happened; hosts act on kClicked only.
enum EFPI2EventCode : int {
  kFPI2Clicked = 1,         // a button released over itself, an edit changed
  kFPI2ValueCommitted = 2,  // an editable text took a new value
  kFPI2EditReturn = 3,      // editing ended by Return (the capture is released)
  kFPI2MenuChoice = 4,      // an entry of a popup menu was chosen
  kFPI2TakeCapture = 5,     // pointer entered or pressed a button
  kFPI2ReleaseCapture = 6,  // pointer left or released a button
  kFPI2FocusTo = 7,         // the target asks for the layout's focus
  kFPI2FocusAway = 8,       // the target gives the focus up
  kFPI2PointerEntered = 12,
  kFPI2PointerLeft = 13,
};

struct CFPI2Event {
  CFPI2Event() = default;
  CFPI2Event(std::string senderName, int eventCode)
      : sender(std::move(senderName)), code(eventCode) {}

  std::string sender;  // the object's Name, or a text it passes in its place
  std::string target;  // the object's Id, or its address printed with "%p"
  int code = 0;
  std::string text;
};

}  // namespace DAZ2
