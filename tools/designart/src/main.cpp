// designart: draws the pictures of a picture list from their SVG sources.
//     designart --list FILE --svg FOLDER [--svg FOLDER...] --out FOLDER
#include <QtCore/QFile>

#include <cstdio>
#include <string>
#include <vector>

#include "pictures.h"

// Exit status is 2 for a bad command line and 1 when the list or a picture fails.
int main(int argc, char** argv) {
    std::string list, out;
    std::vector<std::string> folders;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--list") list = argv[i + 1];
        else if (a == "--svg") folders.emplace_back(argv[i + 1]);
        else if (a == "--out") out = argv[i + 1];
        else list.clear(), i = argc;
    }
    // Options come in pairs after the program name, so a whole command line has an odd argc: three
    // pairs give 7. An unknown option has cleared list and ended the loop, and so lands here too.
    if (argc % 2 == 0 || list.empty() || out.empty() || folders.empty()) {
        std::fprintf(stderr, "usage: designart --list FILE --svg FOLDER [--svg FOLDER...] --out FOLDER\n");
        return 2;
    }
    QFile f(QString::fromStdString(list));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "designart: cannot read %s\n", list.c_str());
        return 1;
    }
    std::vector<PictureJob> jobs;
    std::string error;
    if (!ParsePictureList(f.readAll().toStdString(), jobs, error)) {
        std::fprintf(stderr, "designart: %s: %s\n", list.c_str(), error.c_str());
        return 1;
    }
    // The first failure ends the run; pictures written before it stay on disk.
    for (const PictureJob& job : jobs)
        if (!MakePicture(job, folders, out, error)) {
            std::fprintf(stderr, "designart: %s\n", error.c_str());
            return 1;
        }
    return 0;
}
