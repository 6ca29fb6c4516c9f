#pragma once
// The internet video provider: the stored list of video sites and internet TV channels
// ("IRovOdivi.xml") and the rows of a search. Its search state goes into the frame's view
// history, so that going back to the view runs the same search again.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/dataprovider.h"
#include "providers/viewhist.h"

// One internet video, channel or site.
class CZOrozoRec : public _CDataRec {
public:
    std::string GetRecType() override { return "ZOrozoDataRec"; }
    std::string FormatText(std::string_view templ, int index) override;
    std::string m_sTitle, m_sUrl, m_sImage;
};

class CZOrozoProvider : public CDataProvider {
public:
    CZOrozoProvider() = default;
    ~CZOrozoProvider() override;

    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    // With the browse flag the stored list is read again (behind the wait cursor); without
    // it the rows of the last search stay.
    void InitData() override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;

    // Runs a search of a kind (sort type 5: by the category) for a page; its rows replace
    // the shown ones and the state is saved. The wait cursor goes up and is left for the
    // caller to take down.
    void Search(int kind, const std::string& text, int sortType, int page, int totalPages);
    // Writes the search state into rec: kind, sort type, browse flag; search text, category
    // text, "page:total".
    void SaveState(CViewHistRec& rec) const;

    unsigned char m_bBrowse = 1;
    int m_nSearchKind = 0;
    int m_nSortType = 0;
    std::string m_sSearchText;
    unsigned char m_bCategoryMode = 0;
    std::string m_sCategory;
    int m_nPage = 0, m_nTotalPages = 0;
    std::vector<CZOrozoRec> m_arStored;   // the stored list
    std::vector<CZOrozoRec> m_arResults;  // the last search's rows
    int m_nListLoads = 0;
    // The searches run so far: kind, text, sort type, page, total pages.
    struct CSearchCall {
        int nKind;
        std::string sText;
        int nSort, nPage, nTotal;
    };
    std::vector<CSearchCall> m_arSearches;
    // The stored-list reader and the site search; empty: nothing is read or found.
    std::function<void(CZOrozoProvider&)> m_storedSource;
    std::function<std::vector<CZOrozoRec>(const CSearchCall&)> m_searchSource;
    std::function<void(bool on)> m_waitCursor;
    // The history record the state is saved into (the frame's last one), or null.
    std::function<CViewHistRec*()> m_stateRecord;
};
