#pragma once
// The copy of one file of a library import under the import's progress popup: the popup's
// second bar counts the megabytes copied, and the stop question is asked when the user
// pressed the popup's cancel.
#include <cstdint>
#include <string>

#include "media/moviefileops.h"
#include "plat/ui/window.h"

class CGenProgress;
class CMainFrame;

// Copies source (size bytes) to target in blocks (movieops::CopyInBlocks). With a progress
// popup: it is stepped every 100 blocks; after its cancel the pending key presses are dropped
// and "@Do you want stop copying ?" is asked over owner (yes stops the copy); its second bar
// counts megabytes (thousands of them above 65000). focus: the popup takes the focus back
// after each step.
movieops::CopyEnd CopyWithProgress(CMainFrame& frame, CGenProgress* progress, const std::string& source,
                                   const std::string& target, int64_t size, plat::WindowHandle owner = plat::kNoWindow,
                                   bool focus = false);
