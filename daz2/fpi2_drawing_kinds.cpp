/*
 * Maps section names to the drawing kinds and builds the matching object over CFPI2ViewerBase.
 * FindDrawingKind turns a name into a kind by exact comparison against a fixed table, and the
 * creator by kind makes the object. The creator by name chains the two and also rejects any kind
 * the caller did not list, so each host limits what its layouts may contain.
 */
#include "daz2/fpi2_drawing_kinds.h"

#include <algorithm>
#include <utility>

#include "daz2/fpi2_brush.h"
#include "daz2/fpi2_edge.h"
#include "daz2/fpi2_image.h"
#include "daz2/fpi2_text.h"
#include "daz2/fpi2_viewer_base.h"

namespace DAZ2 {

bool FindDrawingKind(const std::string& sectionName, EFPI2DrawingKind& kind) {
  static const std::pair<const char*, EFPI2DrawingKind> kNames[] = {
      {"Brush", kFPI2Brush},
      {"GradationBrush", kFPI2GradationBrush},
      {"Text", kFPI2Text},
      {"Edge", kFPI2Edge},
      {"Image", kFPI2Image}};
  // The comparison is exact and case-sensitive: "brush" or "Text " finds nothing, and kind is left
  // untouched.
  for (const auto& [name, named] : kNames) {
    if (sectionName == name) {
      kind = named;
      return true;
    }
  }
  return false;
}

std::unique_ptr<CFPI2ObjectBase> CreateDrawingObject(EFPI2DrawingKind kind,
                                                     CFPI2ViewerBase* viewer) {
  switch (kind) {
    case kFPI2Brush: return std::make_unique<CFPI2Brush<CFPI2ViewerBase>>(viewer);
    case kFPI2GradationBrush: return std::make_unique<CFPI2GradationBrush<CFPI2ViewerBase>>(viewer);
    case kFPI2Text: return std::make_unique<CFPI2Text<CFPI2ViewerBase>>(viewer);
    case kFPI2Edge: return std::make_unique<CFPI2Edge<CFPI2ViewerBase>>(viewer);
    case kFPI2Image: return std::make_unique<CFPI2Image<CFPI2ViewerBase>>(viewer);
  }
  // Reached only for a value outside the enum, such as a cast integer, since every enumerator has
  // a case above.
  return nullptr;
}

bool CreateDrawingObject(const std::string& sectionName,
                         std::initializer_list<EFPI2DrawingKind> kinds, CFPI2ViewerBase* viewer,
                         std::unique_ptr<CFPI2ObjectBase>& object) {
  EFPI2DrawingKind kind;
  if (!FindDrawingKind(sectionName, kind) ||
      std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
    return false;
  object = CreateDrawingObject(kind, viewer);
  return object != nullptr;
}

}  // namespace DAZ2
