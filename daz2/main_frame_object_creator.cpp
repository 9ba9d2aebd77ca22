/*
 * Makes one viewer object for a layout section name in the main window's viewer dialogs. The four
 * drawing kinds are tried first through CreateDrawingObject, then the five control kinds by exact
 * section name, each bound to the given viewer.
 */
#include "daz2/main_frame_object_creator.h"

#include "daz2/fpi2_button.h"
#include "daz2/fpi2_drawing_kinds.h"
#include "daz2/fpi2_edit.h"
#include "daz2/fpi2_editable_text.h"
#include "daz2/fpi2_editable_text_with_menu.h"
#include "daz2/fpi2_image_button.h"

bool CMainFrameDAZ2ObjectCreator::Create(const std::string& sectionName,
                                         DAZ2::CFPI2ViewerBase& viewer,
                                         std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
  using namespace DAZ2;
  if (CreateDrawingObject(sectionName, {kFPI2Brush, kFPI2GradationBrush, kFPI2Text, kFPI2Image},
                          &viewer, object))
    return true;
  if (sectionName == "Button") {
    object = std::make_unique<CFPI2Button<CFPI2ViewerBase>>(&viewer);
  } else if (sectionName == "ImageButton") {
    object = std::make_unique<CFPI2ImageButton<CFPI2ViewerBase>>(&viewer);
  } else if (sectionName == "Edit") {
    object = std::make_unique<CFPI2Edit<CFPI2ViewerBase>>(&viewer);
  } else if (sectionName == "EditableText") {
    object = std::make_unique<CFPI2EditableText<CFPI2ViewerBase>>(&viewer);
  } else if (sectionName == "EditableTextWithMenu") {
    object = std::make_unique<CFPI2EditableTextWithMenu<CFPI2ViewerBase>>(&viewer);
  } else {
    // False means the section became no object; Edge and any other name end here.
    return false;
  }
  return true;
}
