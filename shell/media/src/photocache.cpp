#include "media/photodata.h"

void CPhotoCacheRecs::Load(const std::string&, const std::string& dataFolder) { m_sDataFolder = dataFolder; }

void CPhotoCacheRecs::Save() {}

bool CPhotoCacheRecs::FindThumbnail(CPhotoFileRec&) const { return false; }

void CPhotoCacheRecs::Add(std::unique_ptr<CPhotoFileRec> rec) { m_arRecs.push_back(std::move(rec)); }
