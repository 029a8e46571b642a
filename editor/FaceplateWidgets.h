#pragma once

// The faceplate's widgets: the look-and-feel and its palette, the IN button, the printed legend, the lever switch and
// the knob. One class per file pair under editor/widgets/.
#include "editor/widgets/ChromeSwitch.h"
#include "editor/widgets/FaceplateKnob.h"
#include "editor/widgets/FaceplateLookAndFeel.h"
#include "editor/widgets/InButton.h"
#include "editor/widgets/Palette.h"
#include "editor/widgets/PrintedLegend.h"
