/*
 * Serves photo records by row from m_arPhotos, which InitData has the optional m_source callback
 * fill; a row outside the array gives null instead of a record.
 */
#include "media/mediaproviders.h"

#include <cctype>
#include <cstdlib>

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"

namespace {

template <class V>
auto Row(V& v, int i) -> decltype(&v[0]) {
    if (i < 0 || static_cast<size_t>(i) >= v.size()) return nullptr;
    return &v[static_cast<size_t>(i)];
}

}  // namespace

// --- photos ----------------------------------------------------------------------------------

CPhotoDataProvider::~CPhotoDataProvider() = default;

int CPhotoDataProvider::GetDataCount(int) { return static_cast<int>(m_arPhotos.size()); }

_CDataRec* CPhotoDataProvider::GetDataRec(int nIndex, int) {
    auto* p = Row(m_arPhotos, nIndex);
    return p ? p->get() : nullptr;
}

void CPhotoDataProvider::InitData() {
    ++m_nLoads;
    if (m_source) m_source(*this);
    // Renumbered after each load, so m_nIndex equals the photo's row whatever order m_source left;
    // without a source the photos already held are renumbered.
    for (size_t i = 0; i < m_arPhotos.size(); ++i) m_arPhotos[i]->m_nIndex = static_cast<int32_t>(i);
}

void CPhotoDataProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("PhotoDataRec"); }
