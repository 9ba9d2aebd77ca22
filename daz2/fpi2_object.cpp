/*
 * Holds the state shared by every layout object: four edge position tokens plus a second set,
 * groups, flags, name and id, and converts them to numbers and back. Load reads a section's keys
 * into this state and reports whether anything changed; Serialize writes part of it back. GetLeft
 * and its siblings evaluate tokens through the virtual EvalX and EvalY. RelPos tokens go through
 * the virtual ResolveRelativeToken, for which ResolveAgainst places an edge relative to a previous
 * object. A shared empty object evaluates every token to 0.
 */
#include "daz2/fpi2_object.h"

#include <algorithm>
#include <string_view>

#include "platform/text.h"

namespace DAZ2 {
namespace {

// The object every viewer names while it holds none.
class CFPI2EmptyObject final : public CFPI2ObjectBase {
 public:
  // Tokens pass through unchanged, and the evaluators below give 0 for every token, so all of this
  // object's edges are 0.
  std::string ResolveRelativeToken(int, const std::string& token) override { return token; }
  CFPI2RectF CalcRect(float dl, float dt, float dr, float db) const override {
    return RectFromEdges(dl, dt, dr, db);
  }
  CFPI2RectF GetRect() const override { return {}; }
  float EvalX(const std::string&) const override { return 0; }
  float EvalY(const std::string&) const override { return 0; }
};

}  // namespace

CFPI2ObjectBase& GetEmptyFPI2Object() {
  // A function-local static, made on first call and shared by all callers; ResolveAgainst compares
  // against its address.
  static CFPI2EmptyObject empty;
  return empty;
}

bool CFPI2ObjectBase::SetFlag(bool& flag, const std::string& value) {
  // Only the exact text "true" sets the flag, and any other text clears it. The answer is whether
  // the flag changed.
  return AssignIfDifferent(flag, value == "true");
}

bool CFPI2ObjectBase::SetValue(const std::string& property, const std::string& value) {
  if (property == "Enable") return SetFlag(enable_, value);
  if (property == "Visible") return SetFlag(visible_, value);
  if (property == "LPos") return SetToken(kLeft, value);
  if (property == "TPos") return SetToken(kTop, value);
  if (property == "RPos") return SetToken(kRight, value);
  if (property == "BPos") return SetToken(kBottom, value);
  // Unknown properties change nothing and answer false.
  return false;
}

bool CFPI2ObjectBase::Draw(QPainter&, const CFPI2RectF&) { return false; }

bool CFPI2ObjectBase::Load(const WideUse::CIniSection& section) {
  bool changed = false;
  // Pos wins when a section has both Pos and Position.
  const std::string posKey = section.HasKey("Pos") ? "Pos" : "Position";
  if (section.HasKey(posKey)) {
    // Items past the token count are ignored.
    const int count = std::min(section.GetItemCount(posKey), kTokenCount);
    for (int i = 0; i < count; ++i) changed |= SetToken(i, section.GetItem(posKey, i));
  }
  if (section.HasKey("Group")) {
    // A present Group always counts as a change.
    groups_.clear();
    const std::string value = section.GetRawString("Group");
    // Example: "a,,b" gives "a", "" and "b", and "a," ends with an empty group. An empty value
    // leaves no groups.
    for (size_t begin = 0; !value.empty();) {
      size_t comma = value.find(',', begin);
      groups_.push_back(value.substr(begin, comma == std::string::npos ? comma : comma - begin));
      if (comma == std::string::npos) break;
      begin = comma + 1;
    }
    changed = true;
  }
  if (section.HasKey("Option")) {
    // Applies only when an Option key is present: words missing from it make the object visible
    // and enabled and clear its tab stop.
    changed |= AssignIfDifferent(visible_, !section.HasItem("Option", "Invisible"));
    changed |= AssignIfDifferent(enable_, !section.HasItem("Option", "Disable"));
    changed |= AssignIfDifferent(tabStop_, section.HasItem("Option", "TabStop"));
  }
  if (section.HasKey("Name")) changed |= AssignIfDifferent(name_, section.GetRawString("Name"));
  if (section.HasKey("Id")) changed |= AssignIfDifferent(id_, section.GetRawString("Id"));
  return changed;
}

std::string CFPI2ObjectBase::GetFontName() const { return GetSystemFontFace(); }

bool CFPI2ObjectBase::GetValue(const std::string& property, std::string& value) const {
  if (property == "Enable") {
    value = enable_ ? "true" : "false";
    return true;
  }
  if (property == "Visible") {
    value = visible_ ? "true" : "false";
    return true;
  }
  return false;
}

bool CFPI2ObjectBase::Serialize(std::string& text, std::string& options, bool skip) const {
  if (skip) return false;
  // Only the first four tokens are written; Id, groups and tab stop are not. Lines end in CR LF.
  text += "Pos=" + tokens_[kLeft] + ',' + tokens_[kTop] + ',' + tokens_[kRight] + ',' +
          tokens_[kBottom] + "\r\n";
  if (!name_.empty()) text += "Name=" + name_ + "\r\n";
  // Option words are collected in options, comma-separated, for the caller to write; flags at
  // their true value add nothing.
  if (!enable_) AppendOptionWord(options, "Disable");
  if (!visible_) AppendOptionWord(options, "Invisible");
  return true;
}

void CFPI2ObjectBase::AppendOptionWord(std::string& options, const char* word) {
  if (!options.empty()) options += ',';
  options += word;
}

std::string CFPI2ObjectBase::GetId() const {
  if (!id_.empty()) return id_;
  // Without an Id, the object's address is used; it is unique while the object lives but differs
  // between runs.
  return Platform::FormatC("%p", static_cast<const void*>(this));
}

bool CFPI2ObjectBase::IsInGroup(const std::string& group) const {
  // An empty group name, or an object with no groups, matches every group.
  return group.empty() || groups_.empty() ||
         std::find(groups_.begin(), groups_.end(), group) != groups_.end();
}

bool CFPI2ObjectBase::SetToken(int index, const std::string& token) {
  if (index < 0 || index >= kTokenCount) return false;
  return AssignIfDifferent(tokens_[static_cast<size_t>(index)], token);
}

float CFPI2ObjectBase::GetLeft() const {
  const std::string& first = tokens_[kLeft];
  const std::string& second = tokens_[kLeft2];
  // A token starting with W gives a left edge of 0. Otherwise the result is the first token's
  // value, or the larger of the two when the second is set.
  if (first.starts_with('W') || second.starts_with('W')) return 0;
  float left = EvalX(first);
  return second.empty() ? left : std::max(left, EvalX(second));
}

float CFPI2ObjectBase::GetTop() const {
  const std::string& first = tokens_[kTop];
  const std::string& second = tokens_[kTop2];
  // Same rule as GetLeft, using H.
  if (first.starts_with('H') || second.starts_with('H')) return 0;
  float top = EvalY(first);
  return second.empty() ? top : std::max(top, EvalY(second));
}

float CFPI2ObjectBase::GetRight() const {
  float right = EvalX(tokens_[kRight]);
  const std::string& second = tokens_[kRight2];
  return second.empty() ? right : std::max(right, EvalX(second));
}

float CFPI2ObjectBase::GetBottom() const {
  float bottom = EvalY(tokens_[kBottom]);
  const std::string& second = tokens_[kBottom2];
  return second.empty() ? bottom : std::max(bottom, EvalY(second));
}

CFPI2RectF CFPI2ObjectBase::RectFromEdges(float dl, float dt, float dr, float db) const {
  return CFPI2RectF::FromEdges(GetLeft() + dl, GetTop() + dt, GetRight() + dr, GetBottom() + db);
}

bool CFPI2ObjectBase::SetRect(float x, float y, float width, float height) {
  // Right and bottom are written as absolute positions with the L and T prefixes, not as sizes.
  // The answer is always true, even when no token changed.
  SetToken(kLeft, FormatTokenG('L', x));
  SetToken(kTop, FormatTokenG('T', y));
  SetToken(kRight, FormatTokenG('L', x + width));
  SetToken(kBottom, FormatTokenG('T', y + height));
  return true;
}

void CFPI2ObjectBase::LoadRelativePosition(const WideUse::CIniSection& section) {
  if (!section.HasKey("RelPos")) return;
  const int count = std::min(section.GetItemCount("RelPos"), kTokenCount);
  for (int i = 0; i < count; ++i)
    SetToken(i, ResolveRelativeToken(i % 4, section.GetItem("RelPos", i)));
}

std::string CFPI2ObjectBase::ResolveAgainst(const CFPI2ObjectBase* previous, int index,
                                            const std::string& token) {
  // The token stays as it is when there is no previous object, the previous one is the shared
  // empty object, the token is empty, or the index is past the first four edges.
  if (!previous || previous == &GetEmptyFPI2Object() || token.empty() || index < 0 || index > 3)
    return token;
  const bool horizontal = index == 0 || index == 2;
  // "0" copies the previous object's token for the same edge.
  if (token == "0") return previous->GetToken(index);
  // The number after the prefix letter. Example: previous right 100 and token L8 at index 0 give
  // an L token of 108.
  const float n = AtofFloat(std::string_view(token).substr(1));
  if (horizontal) {
    if (token[0] == 'L') return FormatTokenF('L', previous->GetRight() + n);
    // R places the edge n before the previous object's left; for vertical edges, B takes the
    // previous top plus n.
    if (token[0] == 'R') return FormatTokenF('L', previous->GetLeft() - n);
  } else {
    if (token[0] == 'T') return FormatTokenF('T', previous->GetBottom() + n);
    if (token[0] == 'B') return FormatTokenF('T', previous->GetTop() + n);
  }
  // Other prefixes, and L or R on a vertical edge, stay unchanged.
  return token;
}

}  // namespace DAZ2
