#pragma once
// The input a host window offers to its layout: one small record per mouse,
// key or child-edit message, in the host window's client pixels.

namespace DAZ2 {

class IFPI2ChildEdit;

enum class EFPI2MessageType {
  kNone,
  kMouseMove,
  kLButtonDown,
  kLButtonUp,
  kLButtonDblClk,
  kRButtonDown,
  kRButtonUp,
  kRButtonDblClk,
  kMButtonDown,
  kMButtonUp,
  kMButtonDblClk,
  kXButtonDown,
  kXButtonUp,
  kXButtonDblClk,
  kMouseWheel,
  kKeyDown,
  kKeyUp,
  kKillFocus,   // a child edit lost the keyboard focus
  kEditUpdate,  // a child edit's text changed (typed or set)
};

// Key codes of our own: letters and digits are their upper-case ASCII codes.
namespace FPI2Key {
constexpr int kNone = 0;
constexpr int kBackspace = 0x08;
constexpr int kTab = 0x09;
constexpr int kReturn = 0x0D;
constexpr int kEscape = 0x1B;
constexpr int kSpace = 0x20;
constexpr int kLeft = 0x100;
constexpr int kUp = 0x101;
constexpr int kRight = 0x102;
constexpr int kDown = 0x103;
constexpr int kHome = 0x104;
constexpr int kEnd = 0x105;
constexpr int kDelete = 0x106;
constexpr int kOther = 0x1FF;
}  // namespace FPI2Key

struct CFPI2Message {
  EFPI2MessageType type = EFPI2MessageType::kNone;
  // The child edit the message is for; null for the host window itself.
  IFPI2ChildEdit* window = nullptr;
  // Pointer position in client pixels (mouse messages).
  int x = 0;
  int y = 0;
  int key = FPI2Key::kNone;
  bool shift = false;
  bool control = false;
  int wheelDelta = 0;
};

// Presses and double clicks of any button (they activate the host window).
inline bool IsButtonPress(EFPI2MessageType t) {
  using T = EFPI2MessageType;
  return t == T::kLButtonDown || t == T::kLButtonDblClk || t == T::kRButtonDown ||
         t == T::kRButtonDblClk || t == T::kMButtonDown || t == T::kMButtonDblClk ||
         t == T::kXButtonDown || t == T::kXButtonDblClk;
}

}  // namespace DAZ2
