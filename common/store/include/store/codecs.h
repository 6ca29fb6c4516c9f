#pragma once
// The decoder choices file "CodecsInfo.xml" of the data folder: one record per container
// type, video type, audio type, extension list or specific file, with the filters chosen
// for it. The configuration program's Videos tab writes it; the file player reads it.
//
//   <codectypes>
//     <codec name="AVI" id="FAVI" type="0" code="FAVI" reader="" demuxer="" audio=""
//            videoDec="" videoPro="" audioDec="" audioPro="" videoType="0" VMRDeintName=""
//            VMRDeintGuid="" VMRDeintAlt="2" UseFFDShow="0" FFDPreset="" VideoTrans="0"/>
//   </codectypes>
//
// The built-in catalogue (container, video and audio types) keys every record by its code
// ("FAVI", "XVID", "AC3"); a video format id (FOURCC) turns into a video type's code.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CSelCodecInfo {
    enum { typeFile = 0, typeVideo = 1, typeAudio = 2, typeExtensions = 3, typeSpecific = 4 };
    std::string m_sId;
    int32_t m_nType = 0;
    std::string m_sName;
    std::string m_sCode;
    std::string m_sReader;
    std::string m_sDemuxer;
    std::string m_sAudio;
    std::string m_sVideoDec;
    std::string m_sVideoPro;
    std::string m_sAudioDec;
    std::string m_sAudioPro;
    int32_t m_nVideoType = 0;  // renderer: 0 VMR9, 1 VMR7, 2 VMR9 renderless, 3 exclusive, 4 overlay, 5 EVR
    std::string m_sVMRDeintName;
    std::string m_sVMRDeintGuid;
    int32_t m_nVMRDeintAlt = 2;
    int32_t m_nUseFFDShow = 0;
    int32_t m_nVideoTrans = 0;
    std::string m_sFFDPreset;
};
using CSelCodecInfos = std::vector<std::unique_ptr<CSelCodecInfo>>;

// ---- the built-in catalogue
struct CCodecFileTypeRow {
    const char* name;
    const char* code;
};
struct CCodecVideoTypeRow {
    const char* name;
    const char* id;
    const char* fourccs[11];  // ended by null
};
struct CCodecAudioTypeRow {
    const char* name;
    const char* id;
    const char* subtypes[3];  // registry-form GUIDs; null: GUID_NULL
    const char* fourccs[9];
};
const std::vector<CCodecFileTypeRow>& CodecFileTypes();    // 11 rows
const std::vector<CCodecVideoTypeRow>& CodecVideoTypes();  // 20 rows
const std::vector<CCodecAudioTypeRow>& CodecAudioTypes();  // 11 rows

// Whether a format id matches a table code: their first n characters agree without regard
// to case, n being the table code's length but at most 4.
bool FourCCMatches(std::string_view formatId, std::string_view tableCode);
// The video type row whose codes match the format id first (rows in table order), or null.
const CCodecVideoTypeRow* VideoTypeOfFourCC(std::string_view formatId);
// The key of a video format id: its video type's id, else the format id itself.
std::string VideoTypeKey(std::string_view formatId);

// "CodecsInfo.xml" in that folder.
std::string CodecsInfoPath(const std::string& folder);

// Reads the file's records in document order; an element without `type` is skipped, a
// missing `VideoTrans` is 20 for renderer types 2 and 3, else 0. A missing or broken file
// gives an empty list and false.
bool ReadCodecsInfo(const std::string& path, CSelCodecInfos* out);
// Inserts before the first record whose name compares greater without regard to case; a
// record named exactly "Other" goes to the end.
void InsertCodecType(CSelCodecInfos& list, std::unique_ptr<CSelCodecInfo> record);
// The Videos tab's view: the file's records in the list order above.
bool LoadCodecTypes(const std::string& folder, CSelCodecInfos* out);
// Drops built-in records (types 0, 1, 2) whose id is no code of their table (ids compared
// with case) and adds a record for every table row whose code no record carries.
void MergeBuiltinCodecTypes(CSelCodecInfos& list);
// The first record whose id equals the text without regard to case, or null.
CSelCodecInfo* FindCodecTypeById(const CSelCodecInfos& list, std::string_view id);
// The file text: every record with all eighteen attributes in the written order.
std::string CodecTypesText(const CSelCodecInfos& list);
// Replaces the file atomically under its lock; false when it cannot be written.
bool SaveCodecTypes(const std::string& folder, const CSelCodecInfos& list);
