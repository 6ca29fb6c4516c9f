#include "media/photoprovider.h"

bool CPhotoDataProvider::OnCommand(std::string_view, int) { return false; }

void CPhotoDataProvider::OnSearch(std::string_view, int) {}
