#pragma once
// Types the graph half of the controller needs beyond the media layer's faces.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/com/object.h"

namespace plat {
class CaptureGraphBuilder : public virtual Object {};
} // namespace plat

// The card definition list of Components/mpgcap.ggrf.
struct CCardDefItem {
    std::string sName;
    int32_t nCategory = 0;
    int32_t nKind = 0;
};
struct CCardDef {
    std::string sName;
    std::vector<CCardDefItem> aItems;
};
class CCardDefList {
public:
    bool LoadGraphFile(const std::string& installFolder);
    bool FindCard(const std::string& deviceName);
    CCardDefItem GetItem(int index) const;
    int FindKind(int kind) const;
    std::vector<CCardDef> m_aCards;
    int m_nCurrent = -1;
};
