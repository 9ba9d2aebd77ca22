#pragma once
// The application's icon, drawn by the program: a waveform with marks.

#include <QIcon>

QIcon GetApplicationIcon();
