#pragma once
// The layout objects' common part: name, id, groups, the eight position
// tokens, the Visible/Enable/TabStop flags, the keys every section accepts
// and the properties every object answers.
//
// CFPI2ObjectBase holds the members and the token rules; CFPI2Object<V> adds
// the viewer (of type V) against which the tokens are measured;
// CFPI2NotifyObject<V> registers in the viewer's notify list and sends events;
// CFPI2WindowObject<V> also registers as an object backed by a child window.
// V is a viewer (CFPI2ViewerBase for kinds that only draw) or an object that
// answers the same operations for objects nested in it. Layout strings (Name,
// Id, tokens, values) are layout-text bytes (CP932). UI thread only.

#include <array>
#include <string>
#include <vector>

#include "daz2/fpi2_event.h"
#include "daz2/fpi2_geometry.h"
#include "daz2/fpi2_message.h"
#include "daz2/fpi2_values.h"
#include "foundation/ini_text.h"
#include "platform/text.h"

class QPainter;

namespace DAZ2 {

// The members and rules every layout object shares.
class CFPI2ObjectBase {
 public:
  static constexpr int kTokenCount = 8;
  enum ETokenIndex { kLeft, kTop, kRight, kBottom, kLeft2, kTop2, kRight2, kBottom2 };

  CFPI2ObjectBase() = default;
  CFPI2ObjectBase(const CFPI2ObjectBase&) = delete;
  CFPI2ObjectBase& operator=(const CFPI2ObjectBase&) = delete;
  virtual ~CFPI2ObjectBase() = default;

  // The common runtime properties: "Enable", "Visible" ("true" exactly is
  // true) and "LPos"/"TPos"/"RPos"/"BPos"; true when the object changed.
  // Redrawing is the caller's business.
  virtual bool SetValue(const std::string& property, const std::string& value);
  // Draws into graphics, which maps layout units to canvas pixels and is
  // clipped to the visible part of the object; clipBounds are that part's
  // bounds in layout units. The base draws nothing.
  virtual bool Draw(QPainter& graphics, const CFPI2RectF& clipBounds);
  // Reads the common keys; true when one of the common members changed.
  virtual bool Load(const WideUse::CIniSection& section);
  virtual std::string ResolveRelativeToken(int index, const std::string& token) = 0;
  // GetRect with its left, top, right and bottom edges moved by dl .. db.
  virtual CFPI2RectF CalcRect(float dl, float dt, float dr, float db) const = 0;
  virtual CFPI2RectF GetRect() const = 0;
  // The face text objects use when their layout names none.
  virtual std::string GetFontName() const;
  // "Enable" and "Visible" as "true" or "false"; false for unknown names.
  virtual bool GetValue(const std::string& property, std::string& value) const;
  // Writes the object back as layout text; nothing in the program calls it.
  // skip is true when asked from outside: a kind with a serializer of its
  // own writes its section header and keys, then calls its base with skip
  // false. The base alone writes no header, so with skip it writes nothing
  // (false); otherwise it appends "Pos=" with the four first tokens and
  // "Name=" (when there is a name), each line ended by CR LF, and adds
  // "Disable" and "Invisible" as they apply to the comma-separated option
  // words, which the caller writes. The Id, the groups, TabStop and the
  // second four tokens are not written.
  virtual bool Serialize(std::string& text, std::string& options, bool skip) const;
  virtual float EvalX(const std::string& token) const = 0;
  virtual float EvalY(const std::string& token) const = 0;
  // True only when every pixel of the rectangle is painted opaque, so the
  // viewer need not draw what lies under it.
  virtual bool IsOpaque() const { return false; }
  // Input offered by the viewer to notify objects; point in layout units.
  // True when the object consumed it.
  virtual bool OnMessage(const CFPI2Message& message, const CFPI2PointF& point) { return false; }
  // Window objects move their child window to the object's rectangle.
  virtual void Reposition() {}

  const std::string& GetName() const { return name_; }
  // The Id, or this object's address printed with "%p" when it is empty.
  std::string GetId() const;
  const std::vector<std::string>& GetGroups() const { return groups_; }
  // True for an empty group, an object without groups, or a listed group.
  bool IsInGroup(const std::string& group) const;
  const std::string& GetToken(int index) const { return tokens_[static_cast<size_t>(index)]; }
  // True when the token changed.
  bool SetToken(int index, const std::string& token);
  bool IsVisible() const { return visible_; }
  bool IsEnable() const { return enable_; }
  bool IsTabStop() const { return tabStop_; }
  void SetTabStop(bool on) { tabStop_ = on; }

  // Edges by the rectangle rule, evaluated afresh at every call.
  float GetLeft() const;
  float GetTop() const;
  float GetRight() const;
  float GetBottom() const;
  float GetWidth() const { return GetRight() - GetLeft(); }
  float GetHeight() const { return GetBottom() - GetTop(); }
  CFPI2PointF GetBottomRight() const { return {GetRight(), GetBottom()}; }
  bool HitTest(const CFPI2PointF& point) const { return GetRect().Contains(point); }

  // Places the object on a rectangle: the first four tokens become "L%g",
  // "T%g", "L%g" and "T%g" of left, top, left + width and top + height.
  bool SetRect(float x, float y, float width, float height);
  bool SetBool(const std::string& property, bool value) {
    return SetValue(property, value ? "true" : "false");
  }

 protected:
  // The RelPos key: item i is resolved with index i mod 4 into token i.
  void LoadRelativePosition(const WideUse::CIniSection& section);
  // The RelPos rule against the object on top of the viewer's draw list
  // (null or the shared empty object: the token stays as written).
  static std::string ResolveAgainst(const CFPI2ObjectBase* previous, int index,
                                    const std::string& token);
  CFPI2RectF RectFromEdges(float dl, float dt, float dr, float db) const;
  // Adds a word to a comma-separated list of option words.
  static void AppendOptionWord(std::string& options, const char* word);

 private:
  bool SetFlag(bool& flag, const std::string& value);

  std::string name_;
  std::string id_;
  std::vector<std::string> groups_;
  std::array<std::string, kTokenCount> tokens_;
  bool visible_ = true;
  bool enable_ = true;
  bool tabStop_ = false;
};

// The object a viewer names as its top object while its draw list is empty:
// every edge 0, belongs to no layout, shared by all viewers.
CFPI2ObjectBase& GetEmptyFPI2Object();

// An object measured against its viewer V.
template <typename V>
class CFPI2Object : public CFPI2ObjectBase {
 public:
  explicit CFPI2Object(V* viewer) : viewer_(viewer) {}

  V* GetViewer() const { return viewer_; }

  // RelPos first, then the common keys (so Pos/Position items win).
  bool Load(const WideUse::CIniSection& section) override {
    LoadRelativePosition(section);
    return CFPI2ObjectBase::Load(section);
  }
  std::string ResolveRelativeToken(int index, const std::string& token) override {
    return ResolveAgainst(viewer_ ? viewer_->GetTopObject() : nullptr, index, token);
  }
  CFPI2RectF CalcRect(float dl, float dt, float dr, float db) const override {
    return RectFromEdges(dl, dt, dr, db);
  }
  CFPI2RectF GetRect() const override { return RectFromEdges(0, 0, 0, 0); }
  std::string GetFontName() const override {
    if (viewer_ && !viewer_->GetDefaultFontName().empty()) return viewer_->GetDefaultFontName();
    return CFPI2ObjectBase::GetFontName();
  }
  // Adds "Width": right - left printed with "%g".
  bool GetValue(const std::string& property, std::string& value) const override {
    if (property == "Width") {
      value = Platform::FormatC("%g", static_cast<double>(GetWidth()));
      return true;
    }
    return CFPI2ObjectBase::GetValue(property, value);
  }
  float EvalX(const std::string& token) const override { return Eval(EFPI2Axis::kX, token); }
  float EvalY(const std::string& token) const override { return Eval(EFPI2Axis::kY, token); }
  // P of the token rules: the viewer's explicit size, else its canvas size,
  // over the zoom; 0 without a viewer.
  float GetLayoutWidth() const { return GetBasis(EFPI2Axis::kX).layoutSize; }
  float GetLayoutHeight() const { return GetBasis(EFPI2Axis::kY).layoutSize; }

  // Draws the object's rectangle into the viewer's canvas and invalidates the
  // changed area without an immediate update; true when both succeed.
  bool Redraw() { return viewer_ && viewer_->Refresh(this); }

 private:
  CFPI2TokenBasis GetBasis(EFPI2Axis axis) const {
    return viewer_ ? viewer_->GetTokenBasis(axis) : CFPI2TokenBasis();
  }
  float Eval(EFPI2Axis axis, const std::string& token) const {
    float own = 0;
    if (TokenNeedsOwnStart(axis, token)) own = axis == EFPI2Axis::kX ? GetLeft() : GetTop();
    return EvalPositionToken(axis, token, GetBasis(axis), own);
  }

  V* viewer_;
};

// An object that takes input: it is in the viewer's notify list while it
// lives and hands its events to the viewer.
template <typename V>
class CFPI2NotifyObject : public CFPI2Object<V> {
 public:
  explicit CFPI2NotifyObject(V* viewer) : CFPI2Object<V>(viewer) {
    if (viewer) viewer->AddNotifyObject(this);
  }
  ~CFPI2NotifyObject() override {
    if (this->GetViewer()) this->GetViewer()->RemoveNotifyObject(this);
  }

  // Hands an event to the viewer: the sender is text when it is not empty,
  // else the Name; the target is GetId(). The dispatch's result.
  bool Notify(int code, const std::string& text = std::string()) {
    if (!this->GetViewer()) return false;
    CFPI2Event event(text.empty() ? this->GetName() : text, code);
    event.target = this->GetId();
    return this->GetViewer()->DispatchEvent(event);
  }
};

// A notify object backed by a child window of the host, which the viewer
// asks to follow the object's rectangle (Reposition).
template <typename V>
class CFPI2WindowObject : public CFPI2NotifyObject<V> {
 public:
  explicit CFPI2WindowObject(V* viewer) : CFPI2NotifyObject<V>(viewer) {
    if (viewer) viewer->AddWindowObject(this);
  }
  ~CFPI2WindowObject() override {
    if (this->GetViewer()) this->GetViewer()->RemoveWindowObject(this);
  }
  void Reposition() override = 0;
};

}  // namespace DAZ2
