// The main window's geometry rules, window-free: where the splitter may go, how wide the
// results list is, and how a saved rectangle is fitted onto a monitor.
#pragma once

#include <windows.h>

namespace QOR40Lib::Ui {

// The results list's width percentage bounded for a client width: never below 4000 / W (the
// list keeps 40 pixels); with upper set also never above 100 - 4000 / W - floor(4000 / W)
// (the side panel keeps about 80 pixels). A width of 0 (minimised) leaves the percentage.
double BoundResultsPercent(double percent, int clientWidth, bool upper);
// Pixels of the results list for a client width.
int ResultsWidth(double percent, int clientWidth);

// Fits a rectangle into a work area: shrunk to at most its width and height, then moved left
// and up until its right and bottom edges are inside, then right and down until its left and
// top edges are inside.
RECT FitRectToWorkArea(RECT rect, const RECT& workArea);

}  // namespace QOR40Lib::Ui
