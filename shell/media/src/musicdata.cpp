/*
 * Expands a display template for a photo: _CDataRec::FormatText runs first, then Substitute fills
 * in the [%title%] and [%path%] marks still left in its result.
 */
#include "media/musicdata.h"

#include <utility>

#include "plat/base/text.h"

namespace {

std::string Substitute(std::string s, std::initializer_list<std::pair<const char*, std::string>> vars) {
    for (const auto& [name, value] : vars) {
        const std::string key = std::string("[%") + name + "%]";
        if (s.find(key) != std::string::npos) s = plat::replaceAll(s, key, value);
    }
    return s;
}

}  // namespace

// --- photo -----------------------------------------------------------------------------------

std::string CPhotoFileRec::FormatText(std::string_view templ, int index) {
    // With an empty m_sTitle the title is what follows the last slash or backslash: "pics/a.jpg"
    // gives "a.jpg".
    const size_t slash = m_sPath.find_last_of("\\/");
    return Substitute(_CDataRec::FormatText(templ, index),
                      {{"title", m_sTitle.empty() ? (slash == std::string::npos ? m_sPath : m_sPath.substr(slash + 1))
                                                  : m_sTitle},
                       {"path", m_sPath}});
}

