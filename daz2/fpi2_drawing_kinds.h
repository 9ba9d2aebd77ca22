#pragma once
// The kinds that only draw, as the hosts' object creators make them from
// section names: "Brush", "GradationBrush", "Text", "Edge" and "Image", each
// over CFPI2ViewerBase. Each creator names the kinds its layouts may hold:
//   static bool Create(const std::string& name, Viewer& viewer,
//                      std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
//     return DAZ2::CreateDrawingObject(name, {kFPI2Brush, kFPI2Text}, &viewer, object) ||
//            ...;
//   }

#include <initializer_list>
#include <memory>
#include <string>

#include "daz2/fpi2_object.h"

namespace DAZ2 {

class CFPI2ViewerBase;

enum EFPI2DrawingKind { kFPI2Brush, kFPI2GradationBrush, kFPI2Text, kFPI2Edge, kFPI2Image };

// The kind a section name names exactly; false for any other name.
bool FindDrawingKind(const std::string& sectionName, EFPI2DrawingKind& kind);
// A new object of the kind, measured against viewer.
std::unique_ptr<CFPI2ObjectBase> CreateDrawingObject(EFPI2DrawingKind kind,
                                                     CFPI2ViewerBase* viewer);
// A new object when the section name names one of kinds; else false and
// object unchanged.
bool CreateDrawingObject(const std::string& sectionName,
                         std::initializer_list<EFPI2DrawingKind> kinds, CFPI2ViewerBase* viewer,
                         std::unique_ptr<CFPI2ObjectBase>& object);

}  // namespace DAZ2
