#pragma once
// The library's one application object: state that outlives single export calls and is
// not part of a music scan. Reached from the calling thread only.
#include <string>
#include <vector>

namespace discmeta {

class CDiscMetaApp {
public:
    // Picture addresses of the last FindCoverArts.
    std::vector<std::string> m_CoverArtURLs;
};

CDiscMetaApp& theApp();

} // namespace discmeta
