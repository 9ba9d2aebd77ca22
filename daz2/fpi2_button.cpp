#include "daz2/fpi2_button.h"

#include <QPainter>

#include "daz2/fpi2_brush.h"
#include "daz2/fpi2_drawing_guards.h"

namespace DAZ2 {

int CFPI2ButtonCommonBase::GetStateFor(bool enable) const {
  const bool shownPushed = pushed_ != pushedTurnOver_;
  if (shownPushed && pushedInvisible_) return kFPI2ButtonInvisible;
  if (!enable) return kFPI2ButtonDisabled;
  if (shownPushed || (hover_ && clicked_)) return kFPI2ButtonPushed;
  if (hover_) return kFPI2ButtonHover;
  return kFPI2ButtonNormal;
}

std::vector<uint32_t> ParseFaceColors(const std::string& value) {
  std::vector<uint32_t> colors;
  const int count = GetListItemCount(value);
  for (int i = 0; i < count; ++i) {
    std::string item;
    // Quotes can merge items, so the tokenizer may yield fewer than counted.
    if (!GetListItem(value, i, item)) continue;
    colors.push_back(item == "DefaultFaceColor" ? ArgbFromSysColor(ESysColor::kBtnFace)
                                                : ParseHexColor(item));
  }
  return colors;
}

uint32_t SelectFaceColor(const std::vector<uint32_t>& colors, int state) {
  if (colors.empty()) return 0;
  switch (state) {
    case kFPI2ButtonNormal: return colors[0];
    case kFPI2ButtonPushed:
    case kFPI2ButtonHover:
      return colors.size() > static_cast<size_t>(state) ? colors[static_cast<size_t>(state)]
                                                        : colors[0];
    case kFPI2ButtonDisabled: return colors.size() >= 4 ? colors[3] : 0;
    default: return 0;
  }
}

void FillButtonFace(QPainter& graphics, const QPainterPath& outline, const CFPI2RectF& rect,
                    const CFPI2RectF& clipBounds, uint32_t argb) {
  const CGraphicsStateGuard state(graphics);
  // The outline runs through the border's stroke centres, which the border
  // draws half a pixel further down and right. Taken as it is, the face ends
  // at the outer edge of the top and left strokes and at the inner edge of
  // the bottom and right ones: nothing of it shows outside a drawn border,
  // and a flat button leaves its last column and row to what lies below.
  // Intersected, so the face stays within what the viewer left visible.
  graphics.setClipPath(outline, Qt::IntersectClip);
  FillSolid(graphics, rect, clipBounds, argb);
}

}  // namespace DAZ2
