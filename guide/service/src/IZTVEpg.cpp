/*
 * Ties the automation interface's dispatch ids to its methods, and tells from the profile whether
 * a guide source has been set up. Clients call by number, so the ids are the contract and the
 * order of the table's lines is not. EpgSourceConfigured doesn't use the table and needs no
 * service object.
 */
#include "IZTVEpg.h"

#include "EpgDefs.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"

const plat::DispatchTable& IZTVEpg::dispatchTable() {
    // Built once, on first use. A new method needs an id of its own, such as 30; giving a present
    // id to another method would make existing clients call the wrong one.
    static const plat::DispatchTable table{
        plat::method<&IZTVEpg::GenData>(1, "GenData"),
        plat::method<&IZTVEpg::GenDataEx>(2, "GenDataEx"),
        plat::method<&IZTVEpg::GetEPGData>(3, "GetEPGData"),
        plat::method<&IZTVEpg::GetEPGDataByDate>(4, "GetEPGDataByDate"),
        plat::method<&IZTVEpg::GetEPGDataCount>(5, "GetEPGDataCount"),
        plat::method<&IZTVEpg::DownloadNow>(6, "DownloadNow"),
        plat::method<&IZTVEpg::CheckEPG>(7, "CheckEPG"),
        plat::method<&IZTVEpg::CheckScheduleDownload>(8, "CheckScheduleDownload"),
        plat::method<&IZTVEpg::EPGOpen>(9, "EPGOpen"),
        plat::method<&IZTVEpg::EPGWriteChannelsNumber>(10, "EPGWriteChannelsNumber"),
        plat::method<&IZTVEpg::EPGWriteChannelId>(11, "EPGWriteChannelId"),
        plat::method<&IZTVEpg::EPGWriteProgsNumber>(12, "EPGWriteProgsNumber"),
        plat::method<&IZTVEpg::EPGWriteProgData>(13, "EPGWriteProgData"),
        plat::method<&IZTVEpg::EPGWriteProgCategoriesNumber>(14, "EPGWriteProgCategoriesNumber"),
        plat::method<&IZTVEpg::EPGWriteProgCategory>(15, "EPGWriteProgCategory"),
        plat::method<&IZTVEpg::EPGWriteProgCrewNumber>(16, "EPGWriteProgCrewNumber"),
        plat::method<&IZTVEpg::EPGWriteProgCrewData>(17, "EPGWriteProgCrewData"),
        plat::method<&IZTVEpg::EPGClose>(18, "EPGClose"),
        plat::method<&IZTVEpg::ChansOpen>(19, "ChansOpen"),
        plat::method<&IZTVEpg::ChansWriteData>(20, "ChansWriteData"),
        plat::method<&IZTVEpg::ChansClose>(21, "ChansClose"),
        plat::method<&IZTVEpg::EPGImagesOpen>(22, "EPGImagesOpen"),
        plat::method<&IZTVEpg::EPGImagesAdd>(23, "EPGImagesAdd"),
        plat::method<&IZTVEpg::EPGImagesClose>(24, "EPGImagesClose"),
        plat::method<&IZTVEpg::EnableTrace>(25, "EnableTrace"),
        plat::method<&IZTVEpg::SetLogger>(26, "SetLogger"),
        plat::method<&IZTVEpg::ShowLogger>(27, "ShowLogger"),
        plat::method<&IZTVEpg::GetStatus>(28, "GetStatus"),
        plat::method<&IZTVEpg::CheckIfConfigured>(29, "CheckIfConfigured"),
    };
    return table;
}

bool EpgSourceConfigured() {
    const plat::Profile& p = plat::appProfile();
    // 100 is the default for a missing value and so means that no type was chosen; 1000 does the
    // same for DownloadDays. Both must be stored before the type's own setting counts.
    const int type = p.getInt(kEpgSection, "Type", 100);
    if (type == 100 || p.getInt(kEpgSection, "DownloadDays", 1000) == 1000)
        return false;
    switch (type) {
    // The numbers match EEpgJobKind. Each case tests only that its setting or file is present, not
    // that it works.
    case 1: return !p.getString(kEpgSection, "EPGApp").empty();
    case 2: return !p.getString(kEpgSection, "User").empty();
    case 3: return plat::fileExists(plat::joinPath(plat::dataFolder(), "Guide/epgconfig.xml"));
    default: return false;
    }
}
