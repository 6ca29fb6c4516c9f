#pragma once
// The xtvd reader: turns a Schedules Direct xtvd document into guide channels, one per
// line-up map entry, each with copies of the programmes scheduled on its station,
// completed with the programme texts, genres and production crew. Streams the document.
#include <cstdint>
#include <string>
#include <string_view>

#include "guidestore/guidemodel.h"

struct CXtvdReadResult {
    bool bParsed = false;  // false: missing, unreadable or not well-formed
    bool bEnded = false;   // the document's end was reached
    int64_t tStart = 0;    // the document's period (from, to), guide times; 0 when absent
    int64_t tEnd = 0;
    std::string sError;    // why the parse failed, with its line
};

// Appends the document's channels to arr. Times are taken as the UTC times they are.
CXtvdReadResult ReadXtvdFile(const std::string& sFile, CChannelDataArray& arr);
CXtvdReadResult ReadXtvdMemory(std::string_view xml, CChannelDataArray& arr);
