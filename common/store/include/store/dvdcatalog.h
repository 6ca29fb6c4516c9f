#pragma once
// The DVD collection's disc catalogue "catalog.xml" and the per-movie disc lists
// "diskids.dat" that it is made from.
//
//   <varnex>\r\n
//   \t<dvdkeys keys="123l;456l" info="Film\Film.dvdinf"/>\r\n
//   </varnex>\r\n
//
// keys are written as they stand, info with the five XML escapes. No declaration.
#include <string>
#include <vector>

struct CMovieLink {
    std::vector<std::string> m_aKeys;  // disc identifiers
    std::string m_sInfo;                // the information file's path (or a part of it)
};

std::string CatalogXmlPath(const std::string& collectionFolder);
std::string CatalogXmlText(const std::vector<CMovieLink>& links);
// Replaces the file atomically; false when it cannot be written.
bool SaveCatalogXml(const std::string& collectionFolder, const std::vector<CMovieLink>& links);
// The links of the file in order (keys split at ";", empty pieces skipped; absent
// attributes empty). False (list empty) when it cannot be loaded.
bool LoadCatalogXml(const std::string& collectionFolder, std::vector<CMovieLink>* links);

// The lines of a "diskids.dat" file, split at CR and LF, trimmed, empty ones dropped;
// empty when the file cannot be read.
std::vector<std::string> ReadDiskIds(const std::string& path);
// One identifier per line, each ended by CR LF, replacing the file atomically.
bool SaveDiskIds(const std::string& path, const std::vector<std::string>& ids);

// The result of importing a DVD Profiler export into a collection folder.
struct CDvdProfilerImport {
    bool loaded = false;          // the export could be loaded (else nothing was touched)
    std::vector<CMovieLink> links;  // one per imported DVD, in export order
    std::vector<std::string> skipped;  // titles of DVDs left out (no title, no ID, unsafe)
    bool catalogWritten = false;
};
// The folder name of a title: without the characters "\":\\/?*><|", trimmed.
std::string DvdProfilerFolderName(const std::string& title);
// Imports the export: a folder per DVD below the collection (its cover copied from the
// profiler folder's "Images\<ID>f.jpg", its `DVD` element written as the information file,
// both only when missing, its disc list read), then rewrites catalog.xml. Paths from the
// export are kept inside their folders: a DVD whose folder or ID would leave them is
// skipped. An export that cannot be loaded leaves catalog.xml as it was.
CDvdProfilerImport ImportDvdProfiler(const std::string& exportFile, const std::string& collectionFolder,
                                     const std::string& profilerFolder);
