#pragma once
// The guide service's in-memory guide: channels with their programmes, loaded from and
// saved to the guide store, and the guide queries that answer with `tvindo` documents.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/xml/dom.h"
#include "records/records.h"

// Channels in guide order, each with its programmes in start order. Owns everything.
struct CChannelDataArray : CChannelTransArray {
    // Index of the first channel whose id equals id (byte comparison), -1 when none.
    int FindChannel(std::string_view id) const;

    // With bCheckOnly: the store check (is the store current for the guide file). Else
    // loads the store's programmes into the channels already in the array (the store
    // holds nothing but the channel id), appending them; false when the store is not
    // current, unreadable, damaged, or names a channel the array lacks (what was read
    // before stays).
    bool ReadStore(const std::string& sStore, const std::string& sSource, bool bCheckOnly);

    // Saves the whole guide as a store (put in place whole). A channel whose number is not
    // 0 and whose name is not empty first gets the id "<number> <name>". False when the
    // guide file does not exist or the store cannot be written (the old one stays).
    bool WriteStore(const std::string& sStore, const std::string& sSource, uint32_t nKind,
                    int64_t tStart, int64_t tEnd, const std::array<uint8_t, 80>& abBlock);

    // Writes channels.xml in ascending channel number (equal numbers keep their order).
    bool WriteChannelList(const std::string& sPath) const;

    // Guide queries. An unknown channel or an index outside the programmes gives an empty
    // document.
    plat::xml::Document GetEPGData(std::string_view sChannel, int32_t lIndex) const;
    // The channel, and the first programme running at that moment (an automation date in
    // local time), if any.
    plat::xml::Document GetEPGDataByDate(std::string_view sChannel, double dtDate) const;
    int32_t GetEPGDataCount(std::string_view sChannel) const;
};

// The guide the service keeps for its queries, read from the store on demand: the channels
// of the channel list with, for each, where its programmes lie in the store. Nothing of a
// programme is held in memory; the store loaded stays open (a newer store put in place
// meanwhile does not disturb it) until the next Load. Answers as CChannelDataArray loaded
// by LoadGuide does.
class CStoredGuide {
public:
    CStoredGuide() = default;
    ~CStoredGuide();
    CStoredGuide(const CStoredGuide&) = delete;
    CStoredGuide& operator=(const CStoredGuide&) = delete;

    // As LoadGuide: the channels of the channel list, their programmes' places in the store;
    // channels without programmes are dropped. False as LoadGuide is false.
    bool Load(const std::string& sStore, const std::string& sChannelList);
    void clear();
    bool empty() const { return m_channels.empty(); }
    size_t size() const { return m_channels.size(); }
    const CChannelData& Channel(size_t i) const { return m_channels[i].data; }
    // Bytes held for the index (the programmes stay in the store).
    size_t IndexBytes() const;

    plat::xml::Document GetEPGData(std::string_view sChannel, int32_t lIndex) const;
    plat::xml::Document GetEPGDataByDate(std::string_view sChannel, double dtDate) const;
    int32_t GetEPGDataCount(std::string_view sChannel) const;
    // Programme i of channel c, decoded from the store; false when it cannot be read.
    bool ReadProgramme(size_t c, size_t i, CProgData& p) const;

private:
    struct Channel_ {
        CChannelData data;
        std::vector<uint64_t> offsets;  // each programme's record; then the end of the last
    };
    int Find(std::string_view id) const;
    bool Index();
    bool ReadRange(uint64_t from, uint64_t to, std::string& out) const;

    std::vector<Channel_> m_channels;
    int m_fd = -1;
};

// A copy of a channel with copies of all its programmes.
std::unique_ptr<CChannelTrans> CopyWithProgrammes(const CChannelTrans& src);

// Reads a guide store into arr as the shell and the web server do: each stored channel is
// the array's channel at the same position when its id matches, else the first with that
// id; its programmes are replaced by the stored ones. A stored channel the array lacks is
// passed over and the reading goes on: its id is appended to pSkipped, or, without
// pSkipped, written as a line to the standard error. False when the store cannot be opened
// or is damaged (channels read before keep their new programmes).
bool LoadGuideStore(CChannelTransArray& arr, const std::string& sStore, size_t nBufSize = 81920,
                    std::vector<std::string>* pSkipped = nullptr);

// Fills the loaded guide of the service: the channels of the channel list beside the
// store, then their programmes from the store; channels without programmes are dropped.
bool LoadGuide(CChannelDataArray& arr, const std::string& sStore, const std::string& sChannelList);
