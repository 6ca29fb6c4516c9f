// Packs card definitions written as text into the card definition file:
//   ggrfpack <definitions.txt> <mpgcap.ggrf>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "TVContGraphTypes.h"

int main(int argc, char** argv) {
    // Wrong usage exits with 2, so a build step can tell it from the failures below, which exit
    // with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: ggrfpack <definitions.txt> <mpgcap.ggrf>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<CCardDef> cards;
    // A file that could not be opened also ends here, since the stream keeps its failed state
    // through the read.
    if (!in || !CCardDefList::ParseText(text.str(), &cards)) {
        std::fprintf(stderr, "ggrfpack: %s is not a card definition text\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes = CCardDefList::FormatGraphFile(cards);
    // Opened after parsing has succeeded: truncation would otherwise destroy an existing file for
    // a faulty text.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
