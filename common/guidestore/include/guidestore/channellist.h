#pragma once
// The guide channel list channels.xml and the logo map Images/map.xml, written beside the
// guide store as hand-written text with CR LF line ends. Both are built in memory and put
// in place whole when closed.
#include <string>
#include <string_view>

#include "records/records.h"

namespace ndx {

// channels.xml: ISO-8859-1 declaration, <channels>, one line per channel, </channels>.
class CChannelListWriter {
public:
    // False when the folder does not exist or cannot be written.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_bOpen; }
    void Add(std::string_view id, std::string_view name, std::string_view otherName,
             std::string_view affiliate, int fccNum, int number, int minorNumber);
    void Add(const CChannelData& c) {
        Add(c.m_sId, c.m_sDesc, c.m_sDesc2, c.m_sAffiliate, c.m_nFccNumber, c.m_nNumber, c.m_nMinorNumber);
    }
    // Writes the file atomically; false when it could not be written.
    bool Close();
    void Abort() { m_bOpen = false; m_sText.clear(); }

private:
    std::string m_sPath;
    std::string m_sText;
    bool m_bOpen = false;
};

// Images/map.xml: <imagemap>, one <map id image /> line per logo, </imagemap>; no
// declaration, so the text is UTF-8.
class CLogoMapWriter {
public:
    bool Open(const std::string& path);
    bool IsOpen() const { return m_bOpen; }
    void Add(std::string_view id, std::string_view image);
    bool Close();
    void Abort() { m_bOpen = false; m_sText.clear(); }

private:
    std::string m_sPath;
    std::string m_sText;
    bool m_bOpen = false;
};

// The folder of a guide store path: up to the last "/" (a path written the system's way
// with "\" is split there instead). Empty when the path names no folder.
std::string GuideStoreFolder(const std::string& storePath);

// The extension of a logo's file name taken from its address: the last "." of the last
// path segment (query and fragment cut off) with up to 10 letters or digits after it;
// anything else gives ".img". The name can never leave the logo folder.
std::string LogoExtension(std::string_view address);

// Reads a channel list (channels.xml) into fresh channel records appended to arr: id,
// name, othername, affiliate, fccnum, number, minornumber. False when it does not load.
bool ReadChannelList(const std::string& path, CChannelTransArray& arr);

// Sets the logos of a channel list from a logo map (Images/map.xml): for each `map` with
// an `id` and an `image`, the first channel of that id (exact) gets imagesFolder + "/" +
// image as its image. Entries of unknown ids are ignored. False when the map does not load.
bool ApplyLogoMap(const std::string& mapPath, const std::string& imagesFolder, CChannelTransArray& arr);

} // namespace ndx
