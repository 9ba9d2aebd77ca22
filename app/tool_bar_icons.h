#pragma once
// The tool bar's button pictures, drawn in code at 28 x 26 pixels.

#include <QImage>

#include <cstdint>

// The picture of the tool-bar button for command id; a transparent picture
// for an id without a button.
QImage MakeToolBarImage(std::uint32_t id);
