#pragma once
// The library's one application object: state that outlives single export calls and is
// not part of a music scan. Reached from the calling thread only.
#include <string>
#include <vector>

#include "cdcopy.h"

namespace discmeta {

class CDiscMetaApp {
public:
    // Picture addresses of the last FindCoverArts.
    std::vector<std::string> m_CoverArtURLs;
    // The one CD copy job of the process.
    CCDCopyThread m_CopyThread;
};

CDiscMetaApp& theApp();

} // namespace discmeta
