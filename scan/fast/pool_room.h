// The string pool room that the statement-by-statement scan needs: known
// from the keywords alone, so that a faster scan can tell before it starts
// whether the pool would run out at some step.
#pragma once
#include <span>

namespace logsift {

// The most room live at once in any step of the scan loop, the flush and
// the window test, hit blocks included, for the window (200 characters),
// the character just read, the padded keyword and the intermediates of the
// step's operations; everything else that is live comes on top. Every
// step after the first is the same, so this is the peak of the whole scan.
int scanStepPeak(std::span<const int> keywordLengths);

}  // namespace logsift
