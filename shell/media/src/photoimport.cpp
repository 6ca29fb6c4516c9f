#include "media/photoprovider.h"

void CPhotoDataProvider::ImportPhotos(const std::vector<std::string>&) {}
