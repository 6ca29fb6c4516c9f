#pragma once
// Choosing filters: the query of registered filters by the media types their inputs take,
// and the Filters dialog that picks one installed filter by its friendly name, or none.
#include <string>
#include <vector>

#include "plat/base/guid.h"
#include "plat/dialog/dialog.h"

// Registered filters by the media types they accept.
class CFilterQuery {
public:
    // Adds a (major type, subtype) pair that a filter's input may take.
    void AddInputType(const plat::Guid& major, const plat::Guid& subtype);
    void Clear() { m_arTypes.clear(); }
    // Fills names (emptied first) with the friendly names of the filters of at least that
    // merit whose input takes one of the pairs, sorted ignoring case; equal names all stay,
    // in the order found.
    void FindFilters(std::vector<std::string>& names, uint32_t merit, bool exactMatch) const;

private:
    std::vector<std::pair<plat::Guid, plat::Guid>> m_arTypes;
};

// Inserts name into the list kept sorted ignoring case, after any equal name.
void InsertSorted(std::vector<std::string>& list, const std::string& name);

class CFiltersDlg : public plat::Dialog {
public:
    static constexpr int IDD = 163;
    static constexpr int IDC_LIST = 1131;
    static constexpr int IDC_SHOW_ALL = 1230;
    static constexpr const char* kNone = "--- None/Don't Care ---";
    static plat::DialogTemplate Template();
    explicit CFiltersDlg(std::string caption = {});
    bool OnInitDialog() override;
    void OnOK() override;
    void OnShowAll();
    void FillList();

    // Before the run: the name to select; after OK: the chosen name, empty for none.
    std::string m_sFilter;
    std::string m_sCaption;
    std::vector<std::string> m_arFilters;  // the candidates; may be empty
};
