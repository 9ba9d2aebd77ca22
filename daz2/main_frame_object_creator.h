#pragma once
// The kinds a layout of the main window's viewer dialogs may hold: Brush,
// GradationBrush, Text, Image, Button, ImageButton, Edit, EditableText and
// EditableTextWithMenu (no Edge). UI thread only.

#include <memory>
#include <string>

#include "daz2/fpi2_object.h"
#include "daz2/fpi2_viewer_base.h"

struct CMainFrameDAZ2ObjectCreator {
  static bool Create(const std::string& sectionName, DAZ2::CFPI2ViewerBase& viewer,
                     std::unique_ptr<DAZ2::CFPI2ObjectBase>& object);
};
