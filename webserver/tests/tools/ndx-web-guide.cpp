// Test helper: writes the guide store and channel list of an XMLTV guide into a data
// folder, as a conversion by the guide service leaves them.
//
//   ndx-web-guide GUIDE.xml DATA_FOLDER
#include <cstdio>

#include "guidestore/guidemodel.h"
#include "plat/base/file.h"
#include "xmltvimport.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ndx-web-guide GUIDE.xml DATA_FOLDER\n");
        return 2;
    }
    CXMLTVImport import;
    if (import.Parse(argv[1]) != 0) {
        std::fprintf(stderr, "ndx-web-guide: %s\n", import.Error().c_str());
        return 1;
    }
    CChannelDataArray guide;
    for (auto& c : import.Guide())
        guide.push_back(std::move(c));
    const std::string folder = std::string(argv[2]) + "/Guide/Data";
    plat::makeFolders(folder);
    std::array<uint8_t, 80> block{};
    if (!guide.WriteStore(folder + "/EpgData.db", argv[1], 1, 0, 0, block) ||
        !guide.WriteChannelList(folder + "/channels.xml")) {
        std::fprintf(stderr, "ndx-web-guide: cannot write the store\n");
        return 1;
    }
    size_t n = 0;
    for (const auto& c : guide)
        n += c->m_arProgs.size();
    std::printf("%zu channels, %zu programmes\n", guide.size(), n);
    return 0;
}
