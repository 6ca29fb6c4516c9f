#pragma once
// The movie catalogue's display records: a movie and one of its files. The movie views
// fill them; a new record is empty.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "design/datarec.h"

namespace plat::xml {
class Document;
}

// A named list of values taken from a movie's information text ("Genre").
struct CTagVal {
    std::string m_sName;
    std::vector<std::string> m_arValues;
};

// One file of a movie: a video file, a DVD's VIDEO_TS.IFO, a disc image or a stream.
class CDVDFileRec : public _CDataRec {
public:
    std::string GetRecType() override { return "MovieDataRec"; }

    std::string m_sPath;
    std::string m_sDesc;   // shown instead of the file name when set
    int32_t m_nSize = 0;   // KB
    int64_t m_nTime = 0;   // last write
};

// One movie of a catalogue.
class CMovieData : public _CDataRec {
public:
    CMovieData();
    ~CMovieData() override;
    CMovieData(const CMovieData&) = delete;
    CMovieData& operator=(const CMovieData&) = delete;

    std::string GetRecType() override { return "MovieDataRec"; }

    std::vector<CDVDFileRec> m_arFiles;
    std::vector<std::unique_ptr<CTagVal>> m_arTags;
    std::string m_sInfoFile;     // the movie's information file
    std::string m_sTitle;
    std::string m_sCatFolder;    // the catalogue folder it was found under
    std::string m_sInfoText;     // the information file's whole XML text
    std::string m_sImage;        // the cover picture
    int64_t m_nCreateTime = 0;
    int64_t m_nWriteTime = 0;
    std::string m_sFormatted;    // the last expansion and its template
    std::string m_sFormatTemplate;
    int32_t m_nCurImage = 0, m_nImageCount = 0, m_nCurOverview = 0, m_nOverviewCount = 0;
    std::string m_sOverview;
    std::unique_ptr<plat::xml::Document> m_pInfoDoc;  // made on first use
};
