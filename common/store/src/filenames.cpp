/*
 * Makes a name usable as a file name: forbidden characters become spaces, then outer spaces go, so
 * "a:b?" gives "a b".
 */
#include "store/filenames.h"

#include "plat/base/text.h"

std::string MakeValidFileName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (std::string_view("\":\\/?*><|").find(c) != std::string_view::npos) c = ' ';
    return plat::trim(out, " ");
}
