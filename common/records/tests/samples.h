/*
 * Builds one fixed channel and one fixed programme, returned by value so that a test can alter its
 * copy freely. Golden files and expected ids in the tests depend on these exact contents.
 */
#pragma once
// A channel and a programme whose texts hold every character the files must carry:
// quotes, apostrophes, "&", "<", ">", ISO-8859-1 letters and characters outside it.
#include "records/records.h"

inline CChannelData sampleChannel() {
    CChannelData c;
    c.m_nNumber = 5;
    c.m_nEntry = 3;
    c.m_nInputType = 1;
    c.m_nInputNumber = 0;
    c.m_nVideoCap = 2;
    c.m_sId = "1001";
    c.m_sDigitalId = "D1";
    c.m_sDesc = "Kanal \"Eins\" & <Zwei> l'\xC3\xA9t\xC3\xA9 \xE2\x82\xAC";  // é and €
    c.m_sImage = "/logos/1001.png";
    c.m_sMapId = "I10001";
    c.m_sProfile = "Default";
    c.m_nDigitalNumber = 7;
    c.m_nSubChannel = 2;
    c.m_nProgramNumber = 28106;
    c.m_sDesc2 = "K1";
    c.m_sAffiliate = "ARD";
    c.m_nMinorNumber = 4;
    return c;
}

inline CProgData sampleProgram() {
    CProgData p;
    p.m_sProgName = "Tom's \"Caf\xC3\xA9\" <Live> & \xE2\x82\xAC";
    p.m_sProgDesc = "Zwei > eins, 'quoted' & \"double\"";
    p.m_sProgSubTitle = "Teil 1";
    p.m_arCategories = {"News", "Talk & Show"};
    p.m_sProgRating = "TV-PG";
    // UTC, so 21:30 to 22:15 on a Berlin clock in winter; m_iRunTime below agrees with the 45
    // minutes between the two.
    p.m_start = GuideTimeFromFields(2008, 3, 7, 20, 30);
    p.m_end = GuideTimeFromFields(2008, 3, 7, 21, 15);
    p.m_sProgMpaaRating = "PG";
    p.m_sProgStarRating = "3/4";
    p.m_sProgYear = "2008";
    p.m_sProgSeriesID = "SH0001";
    p.m_iRunTime = 45;
    p.m_iFlags = 9;
    // Role, first name, last name; the empty first name has to come back as an empty text.
    p.m_arCrew = {{"Host", "Anna", "M\xC3\xBCller"}, {"Guest", "", "O'Neil"}};
    return p;
}
