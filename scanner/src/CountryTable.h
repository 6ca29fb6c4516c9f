#pragma once
// The countries of the analogue tuner: dialling code, cable and broadcast frequency
// tables (numbered as the media layer's channel tables), default analogue video standard
// and display name, in the list's order.
#include <cstdint>
#include <span>

struct CCountryRow {
    int32_t nCode;
    int32_t nCableTable;
    int32_t nBroadcastTable;
    int32_t nVideoStandard;
    const char* pszName;
};

std::span<const CCountryRow> CountryTable();
// The video standard of the row at position, or fallback when position lies outside the
// table (a DVB scan area list may be longer than the table).
int32_t CountryVideoStandard(int position, int32_t fallback);
