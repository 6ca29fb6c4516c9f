#pragma once
// The media library providers the frame's media views show: movies, music, photos and
// internet radio. Each keeps the state the view set-ups read and write (view mode, lists,
// current indexes) and loads its list in InitData through its source; the library readers
// that fill the lists plug in as sources, so a provider without one keeps the lists it was
// given.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/moviedata.h"
#include "media/movieprovider.h"
#include "media/musicdata.h"
#include "media/musicprovider.h"
#include "media/radioprovider.h"
#include "plat/base/process.h"
#include "providers/dataprovider.h"
#include "providers/dispatch.h"
#include "store/events.h"

// The photo library.
class CPhotoDataProvider : public CDataProvider {
public:
    explicit CPhotoDataProvider(int catIndex) : m_nCatIndex(catIndex) {}
    ~CPhotoDataProvider() override;

    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    void InitData() override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;

    int m_nCatIndex = 0;
    std::vector<std::unique_ptr<CPhotoFileRec>> m_arPhotos;
    int m_nLoads = 0;
    std::function<void(CPhotoDataProvider&)> m_source;
};
