#include "providers/internetvideo.h"

#include "plat/base/text.h"

std::string CZOrozoRec::FormatText(std::string_view templ, int index) {
    std::string s = _CDataRec::FormatText(templ, index);
    for (const auto& [k, v] : {std::pair<const char*, const std::string*>{"[%title%]", &m_sTitle},
                               {"[%url%]", &m_sUrl}})
        if (s.find(k) != std::string::npos) s = plat::replaceAll(s, k, *v);
    return s;
}

CZOrozoProvider::~CZOrozoProvider() = default;

int CZOrozoProvider::GetDataCount(int) {
    return static_cast<int>(m_bBrowse ? m_arStored.size() : m_arResults.size());
}

_CDataRec* CZOrozoProvider::GetDataRec(int nIndex, int) {
    auto& v = m_bBrowse ? m_arStored : m_arResults;
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= v.size()) return nullptr;
    return &v[static_cast<size_t>(nIndex)];
}

void CZOrozoProvider::InitData() {
    if (!m_bBrowse) return;
    if (m_waitCursor) m_waitCursor(true);
    ++m_nListLoads;
    if (m_storedSource) m_storedSource(*this);
    if (m_waitCursor) m_waitCursor(false);
}

void CZOrozoProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("ZOrozoDataRec"); }

void CZOrozoProvider::Search(int kind, const std::string& text, int sortType, int page, int totalPages) {
    if (m_waitCursor) m_waitCursor(true);
    CSearchCall call{kind, text, sortType, page, totalPages};
    m_arSearches.push_back(call);
    m_nSearchKind = kind;
    m_sSearchText = text;
    m_nPage = page;
    m_nTotalPages = totalPages;
    m_arResults = m_searchSource ? m_searchSource(call) : std::vector<CZOrozoRec>{};
    if (m_stateRecord)
        if (CViewHistRec* rec = m_stateRecord()) SaveState(*rec);
}

void CZOrozoProvider::SaveState(CViewHistRec& rec) const {
    rec.m_nValue1 = m_nSearchKind;
    rec.m_nValue2 = m_nSortType;
    rec.m_nValue3 = m_bBrowse;
    rec.m_sText1 = m_sSearchText;
    rec.m_sText2 = m_bCategoryMode ? m_sCategory : std::string();
    rec.m_sText3 = plat::strprintf("%d:%d", m_nPage, m_nTotalPages);
}
