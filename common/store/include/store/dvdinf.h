#pragma once
// The movie information file ".dvdinf": an XML document with the root element `DVD`,
// kept beside a movie (its folder, or the movie's path with ".dvdinf" for its extension).
// The movie library reads and writes it, the recorded-TV copy and the DVD collection
// import create it, the players read its `Title`.
//
//   <DVD><Title>..</Title><Overview>..</Overview><Genres><Genre>..</Genre></Genres>
//        <Actors><Actor><FirstName/><LastName/><Role/></Actor></Actors>
//        <Directors><Director><FirstName/><LastName/></Director></Directors>
//        <Review><ReviewFilm/><ReviewVideo/></Review><Rating/><ProductionYear/>
//        <Released>YYYY-MM-DD</Released><RunningTime/><Location/></DVD>
//
// Elements the reader does not know (an online result carries more) are kept by callers
// that edit the document itself rather than the record below.
#include <string>
#include <string_view>
#include <vector>

struct CDvdInfoPerson {
    std::string m_sFirstName;
    std::string m_sLastName;
    std::string m_sRole;  // actors only
};

struct CDvdInfo {
    std::string m_sTitle;
    std::string m_sOverview;
    std::vector<std::string> m_aOverviews;  // `Overviews/Overview`: online results only
    std::vector<std::string> m_aImages;     // `Images/Image`: online results only
    std::vector<std::string> m_aGenres;
    std::vector<CDvdInfoPerson> m_aActors;
    std::vector<CDvdInfoPerson> m_aDirectors;
    std::string m_sReviewFilm;
    std::string m_sReviewVideo;
    std::string m_sRating;
    std::string m_sProductionYear;
    std::string m_sReleased;  // "%04d-%02d-%02d"
    std::string m_sRunningTime;
    std::string m_sLocation;
};

// Reads a document's fields; false (record emptied) when the text does not parse or its
// root is not `DVD`. The text may declare its encoding (an edited file is ISO-8859-1).
bool ParseDvdInfo(std::string_view text, CDvdInfo* out);
// The same from a file; false when it cannot be read.
bool ReadDvdInfo(const std::string& path, CDvdInfo* out);
// Only the `Title` text of a file; empty when missing or unreadable.
std::string ReadDvdInfoTitle(const std::string& path);

// The document of a record, without declaration: the root `DVD` with `Title`, then each
// non-empty field in the order of the sketch above (`Genres`, `Actors`, `Directors` only
// when they hold entries; an actor always carries `Role`, empty or not).
std::string DvdInfoXml(const CDvdInfo& info);
// Writes the text as it stands (nothing added before or after it), replacing the file
// atomically; false when it cannot be written.
bool WriteDvdInfoText(const std::string& path, std::string_view xml);
bool WriteDvdInfo(const std::string& path, const CDvdInfo& info);

// A movie file's own information file: its path up to the last "." of the file name,
// then ".dvdinf"; empty when the file name has no ".".
std::string DvdInfoPathFor(const std::string& moviePath);
// The first "*.dvdinf" file of a folder in name order; empty when there is none.
std::string FindDvdInfoFile(const std::string& folder);
