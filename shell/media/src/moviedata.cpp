#include "media/moviedata.h"

#include "plat/xml/dom.h"

CMovieData::CMovieData() = default;

CMovieData::~CMovieData() {
    m_arTags.clear();
    m_pInfoDoc.reset();
}
