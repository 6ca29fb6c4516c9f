#include "media/seldata.h"

CSelData::CSelData() { Reset(); }

CSelData::~CSelData() = default;

void CSelData::Reset() {
    m_nStatus = 0;
    m_nCount1 = m_nCount2 = 0;
    m_bFlag1 = m_bFlag2 = 0;
    m_Prog.m_arCategories.clear();
    m_Prog.m_arCrew.clear();
    for (int32_t& i : m_arIndex) i = -1;
    m_rc = plat::Rect{-1, -1, -1, -1};
    m_nDspRatio = m_nDspPresX = m_nDspPresXLeft = m_nDspPresY = m_nDspPresYTop = -1;
    m_rcDspCrop = plat::Rect{-1, -1, -1, -1};
    m_bVideoSetChanged = false;
}
