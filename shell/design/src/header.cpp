#include "design/header.h"

#include "plat/xml/dom.h"

bool ReadDesignHeader(const std::string& path, _CDesignHeader& header) {
    plat::xml::Document doc;
    if (!doc.load(path)) return false;
    const plat::xml::Node root = doc.documentElement();
    const std::string kind = root.name();
    if (kind != "design" && kind != "colors") return false;
    if (kind == "design")
        if (auto colors = root.attribute("colors")) {
            const size_t slash = path.find_last_of("/\\");
            header.m_sColors =
                slash == std::string::npos ? *colors : path.substr(0, slash) + "/" + *colors;
        }
    auto name = root.attribute("name");
    if (!name) return false;
    header.m_sName = *name;
    return true;
}
