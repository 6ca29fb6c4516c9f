/*
 * Holds the built-in tables of file, video and audio types and the user's codec choice for each of
 * them, stored in "CodecsInfo.xml". ReadCodecsInfo gives the records in file order, LoadCodecTypes
 * sorts them by name, and MergeBuiltinCodecTypes then brings the list in line with the tables,
 * matching records by id. SaveCodecTypes writes the list in its current order. The video table
 * also serves to turn a stream's four-character code into the id under which the choice is stored.
 */
#include "store/codecs.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/xml/dom.h"

namespace {

constexpr const char* kCodecsFile = "CodecsInfo.xml";
constexpr const char* kCodecsLock = "CodecsInfo.lock";

// Reads the leading digits only: "20x" gives 20, and text without digits gives 0.
int32_t Decimal(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// Sizes are compared first because strncasecmp looks at no more than the given length: without
// that, "AC3" would equal "AC3X". The views need no terminating zero.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// The table is built at the first call and lives until the program ends, so callers may keep
// references and pointers to its rows.
const std::vector<CCodecFileTypeRow>& CodecFileTypes() {
    static const std::vector<CCodecFileTypeRow> rows = {
        {"AVI", "FAVI"}, {"MPEG", "FMPG"}, {"WMV/ASF", "FWMV"}, {"MKV - Matroska", "FMKV"},
        {"MP4", "FMP4"}, {"FLV", "FFLV"}, {"OGM - Ogg Vorbis Media", "FOGM"}, {"TP/TS", "FTP"},
        {"RM/RAM - Real Video", "FRM"}, {"QT/MOV - Quicktime", "FQT"}, {"Other", "FDEF"},
    };
    return rows;
}

// Each row has the shown name, the stored id and the codes that belong to it. A code shorter than
// four characters claims everything that begins with it: "WMV" also takes "WMV3". A new code must
// not begin like one in an earlier row, since the first match wins.
const std::vector<CCodecVideoTypeRow>& CodecVideoTypes() {
    static const std::vector<CCodecVideoTypeRow> rows = {
        {"MPEG 2", "MPG2", {"MPG2"}},
        {"MPEG 1", "MPEG1", {"MPEG1", "MPG1", "MPEG"}},
        {"DivX 3", "DIV3", {"DIV3", "DIV4", "DIV5", "DIV6", "DVX3", "MPG3"}},
        {"DivX 4/5/6", "DIVX", {"DIVX", "DX50", "DXGM"}},
        {"XviD", "XVID", {"XVID", "XVIX"}},
        {"Indeo 3", "IV3", {"IV3", "IV30", "IV31", "IV32"}},
        {"Indeo 4", "IV4", {"IV4", "IV40", "IV41"}},
        {"Indeo 5", "IV5", {"IV5", "IV50", "IV51"}},
        {"Mpeg 4", "MP4S", {"M4S2", "MP4S", "MP4V", "31VX", "31V1", "31V2", "FMP4", "HDX4", "MP42", "MPG4"}},
        {"MJPEG", "MJPG", {"MJPG", "AVRN", "MJPA"}},
        {"Cinepak", "CVID", {"CVID"}},
        {"WMV/ASF", "WMV", {"WMV"}},
        {"AVC/H.264", "AVC1", {"AVC1", "H264", "X264", "DAVC", "DAVC", "PAVC"}},
        {"FLV1", "FLV1", {"FLV1", "FLV4"}},
        {"H.263", "263", {"H263", "L263", "M263", "U263", "X263"}},
        {"On2 VP3", "VP3", {"VP3", "VP31"}},
        {"On2 VP5", "VP5", {"VP5", "VP50"}},
        {"On2 VP6", "VP6", {"VP6", "VP61", "VP62"}},
        {"Real Video", "RV", {"RV", "RV10", "RV13", "RV20"}},
        {"QuickTime", "QTV", {"ZYGO", "SVQ1", "SVQ3", "DVCP", "DVPP", "DVC"}},
    };
    return rows;
}

// The third member of a row holds GUID strings, the fourth four-character codes. Either may be
// empty: AAC has only a code, AC3 only a GUID, Flac both.
const std::vector<CCodecAudioTypeRow>& CodecAudioTypes() {
    static const std::vector<CCodecAudioTypeRow> rows = {
        {"MPEG 1", "AMPG1", {"{E436EB87-524F-11CE-9F53-0020AF0BA770}", "{00000050-0000-0010-8000-00AA00389B71}"}, {}},
        {"MPEG 2", "AMPG2", {"{E06D802B-DB46-11CF-B4D1-00805F6CBBEA}"}, {}},
        {"MPEG Layer 3", "AMP3", {"{00000055-0000-0010-8000-00AA00389B71}"}, {}},
        {"AC3", "AC3", {"{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}"}, {}},
        {"DTS", "DTS", {"{E06D8033-DB46-11CF-B4D1-00805F6CBBEA}"}, {}},
        {"WMA", "WMA",
         {"{00000161-0000-0010-8000-00AA00389B71}", "{00000162-0000-0010-8000-00AA00389B71}",
          "{00000160-0000-0010-8000-00AA00389B71}"},
         {}},
        {"AAC", "AAC", {}, {"mp4a"}},
        {"Vorbis", "OGG1", {"{8D2FD10B-5841-4A6B-8905-588FEC1ADED9}"}, {}},
        {"Flac", "FLC", {"{1541C5C0-CDDF-477D-BC0A-86F8AE7F8354}"}, {"fLaC"}},
        {"Real Audio", "RA", {}, {"14_4", "28_8", "COOK", "DNET", "SIPR", "RAAC", "RACP", "RALF", "ATRC"}},
        {"QuickTime", "QTA", {}, {"QDMC", "QDM2", "IMA4", "QCLP", "MAC3", "MAC6", "TWOS", "SOWT"}},
    };
    return rows;
}

// Compares as many characters as the table's code has, at most four and without regard to case.
// "wmv3" matches "WMV" on three characters; "DX" does not match "DX50" because it is too short. An
// empty table code matches nothing, where a zero-length comparison would match everything.
bool FourCCMatches(std::string_view formatId, std::string_view tableCode) {
    const size_t n = std::min<size_t>(4, tableCode.size());
    if (n == 0 || formatId.size() < n) return false;
    return strncasecmp(formatId.data(), tableCode.data(), n) == 0;
}

const CCodecVideoTypeRow* VideoTypeOfFourCC(std::string_view formatId) {
    for (const CCodecVideoTypeRow& row : CodecVideoTypes())
        for (const char* code : row.fourccs) {
            // A null entry ends the row's codes.
            if (!code) break;
            if (FourCCMatches(formatId, code)) return &row;
        }
    return nullptr;
}

// Gives the id to look up among the stored records: "dx50" becomes "DIVX". An unknown code comes
// back unchanged, with its case as it was.
std::string VideoTypeKey(std::string_view formatId) {
    const CCodecVideoTypeRow* row = VideoTypeOfFourCC(formatId);
    return row ? row->id : std::string(formatId);
}

std::string CodecsInfoPath(const std::string& folder) { return plat::joinPath(folder, kCodecsFile); }

// Empties out first, so a missing file, or one without a root, gives false and no records. Missing
// text attributes become empty strings, while missing numbers keep the defaults of CSelCodecInfo.
bool ReadCodecsInfo(const std::string& path, CSelCodecInfos* out) {
    out->clear();
    plat::xml::Document doc;
    if (!doc.load(path)) return false;
    const plat::xml::Node root = doc.documentElement();
    if (!root) return false;
    for (const plat::xml::Node& e : root.childElements("codec")) {
        const std::optional<std::string> type = e.attribute("type");
        // Without a type the record could not be assigned to a table, so the element is skipped;
        // the rest of the file is still read.
        if (!type) continue;
        auto r = std::make_unique<CSelCodecInfo>();
        r->m_nType = Decimal(*type);
        r->m_sId = e.attributeOr("id");
        r->m_sName = e.attributeOr("name");
        r->m_sCode = e.attributeOr("code");
        r->m_sReader = e.attributeOr("reader");
        r->m_sDemuxer = e.attributeOr("demuxer");
        r->m_sAudio = e.attributeOr("audio");
        r->m_sVideoDec = e.attributeOr("videoDec");
        r->m_sVideoPro = e.attributeOr("videoPro");
        r->m_sAudioDec = e.attributeOr("audioDec");
        r->m_sAudioPro = e.attributeOr("audioPro");
        if (auto v = e.attribute("videoType")) r->m_nVideoType = Decimal(*v);
        r->m_sVMRDeintName = e.attributeOr("VMRDeintName");
        r->m_sVMRDeintGuid = e.attributeOr("VMRDeintGuid");
        if (auto v = e.attribute("VMRDeintAlt")) r->m_nVMRDeintAlt = Decimal(*v);
        if (auto v = e.attribute("UseFFDShow")) r->m_nUseFFDShow = Decimal(*v);
        r->m_sFFDPreset = e.attributeOr("FFDPreset");
        // The default depends on the video type and so must follow its reading: types 2 and 3
        // start at 20, others at 0. A VideoTrans attribute then replaces it, even with 0.
        r->m_nVideoTrans = (r->m_nVideoType == 2 || r->m_nVideoType == 3) ? 20 : 0;
        if (auto v = e.attribute("VideoTrans")) r->m_nVideoTrans = Decimal(*v);
        out->push_back(std::move(r));
    }
    return true;
}

// Takes over a record, which must not be null, and places it by name without regard to case. The
// exact name "Other" skips the comparison and goes to the end of the list as it stands.
void InsertCodecType(CSelCodecInfos& list, std::unique_ptr<CSelCodecInfo> record) {
    if (record->m_sName == "Other") {
        list.push_back(std::move(record));
        return;
    }
    // Equal names are passed over, so a newcomer lands behind them. The video type "MPEG 2" thus
    // stays ahead of the audio type "MPEG 2" when it was inserted first.
    auto at = list.begin();
    while (at != list.end() && strcasecmp((*at)->m_sName.c_str(), record->m_sName.c_str()) <= 0) ++at;
    list.insert(at, std::move(record));
}

// The records go through a temporary list because the reader keeps file order. The result is false
// with an empty list when the file cannot be read.
bool LoadCodecTypes(const std::string& folder, CSelCodecInfos* out) {
    CSelCodecInfos read;
    const bool ok = ReadCodecsInfo(CodecsInfoPath(folder), &read);
    out->clear();
    for (auto& r : read) InsertCodecType(*out, std::move(r));
    return ok;
}

// Drops the records whose id has left the tables, then adds an empty record for each table row not
// yet in the list. Records that stay keep the user's choices untouched. This test of ids is exact:
// a record with the id "favi" is removed here and replaced by a fresh "FAVI". Records of a type
// outside the three tables are kept.
void MergeBuiltinCodecTypes(CSelCodecInfos& list) {
    auto known = [](const CSelCodecInfo& r) {
        switch (r.m_nType) {
        case CSelCodecInfo::typeFile:
            for (const auto& row : CodecFileTypes())
                if (r.m_sId == row.code) return true;
            return false;
        case CSelCodecInfo::typeVideo:
            for (const auto& row : CodecVideoTypes())
                if (r.m_sId == row.id) return true;
            return false;
        case CSelCodecInfo::typeAudio:
            for (const auto& row : CodecAudioTypes())
                if (r.m_sId == row.id) return true;
            return false;
        default: return true;
        }
    };
    // Runs from the back so that an erase moves only records already checked. The test comes
    // before the decrement, so the unsigned index stops at 0 and an empty list is never entered.
    for (size_t i = list.size(); i-- > 0;)
        if (!known(*list[i])) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    auto add = [&](int type, const char* name, const char* code) {
        // The search covers all types at once, so an id must be unique across the three tables; a
        // second row with the same id would never be added.
        if (FindCodecTypeById(list, code)) return;
        auto r = std::make_unique<CSelCodecInfo>();
        r->m_nType = type;
        r->m_sName = name;
        r->m_sId = r->m_sCode = code;
        InsertCodecType(list, std::move(r));
    };
    for (const auto& row : CodecFileTypes()) add(CSelCodecInfo::typeFile, row.name, row.code);
    for (const auto& row : CodecVideoTypes()) add(CSelCodecInfo::typeVideo, row.name, row.id);
    for (const auto& row : CodecAudioTypes()) add(CSelCodecInfo::typeAudio, row.name, row.id);
}

// Ignores case and returns the first match. The list keeps ownership, so the pointer is good only
// while the record stays in it.
CSelCodecInfo* FindCodecTypeById(const CSelCodecInfos& list, std::string_view id) {
    for (const auto& r : list)
        if (SameText(r->m_sId, id)) return r.get();
    return nullptr;
}

// Writes every attribute, empty ones included, in list order. ReadCodecsInfo looks them up under
// the same names, so a name must be changed in both. An empty result means the document could not
// be made.
std::string CodecTypesText(const CSelCodecInfos& list) {
    plat::xml::Document doc;
    if (!doc.loadXml("<codectypes/>")) return {};
    plat::xml::Node root = doc.documentElement();
    for (const auto& r : list) {
        plat::xml::Node e = root.appendElement("codec");
        e.setAttribute("name", r->m_sName);
        e.setAttribute("id", r->m_sId);
        e.setAttribute("type", std::to_string(r->m_nType));
        e.setAttribute("code", r->m_sCode);
        e.setAttribute("reader", r->m_sReader);
        e.setAttribute("demuxer", r->m_sDemuxer);
        e.setAttribute("audio", r->m_sAudio);
        e.setAttribute("videoDec", r->m_sVideoDec);
        e.setAttribute("videoPro", r->m_sVideoPro);
        e.setAttribute("audioDec", r->m_sAudioDec);
        e.setAttribute("audioPro", r->m_sAudioPro);
        e.setAttribute("videoType", std::to_string(r->m_nVideoType));
        e.setAttribute("VMRDeintName", r->m_sVMRDeintName);
        e.setAttribute("VMRDeintGuid", r->m_sVMRDeintGuid);
        e.setAttribute("VMRDeintAlt", std::to_string(r->m_nVMRDeintAlt));
        e.setAttribute("UseFFDShow", std::to_string(r->m_nUseFFDShow));
        e.setAttribute("FFDPreset", r->m_sFFDPreset);
        e.setAttribute("VideoTrans", std::to_string(r->m_nVideoTrans));
    }
    return root.xml() + "\n";
}

bool SaveCodecTypes(const std::string& folder, const CSelCodecInfos& list) {
    const std::string text = CodecTypesText(list);
    // Stops before the lock and the write, so a failed build does not replace the existing file
    // with an empty one.
    if (text.empty()) return false;
    plat::FileLock lock(plat::joinPath(folder, kCodecsLock));
    return plat::writeFileAtomic(CodecsInfoPath(folder), text);
}
