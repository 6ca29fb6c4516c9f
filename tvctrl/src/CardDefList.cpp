// The card definition list of Components/mpgcap.ggrf.
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "plat/base/text.h"
#include "plat/media/filters.h"
#include "TVContGraphTypes.h"

namespace {

// Reads the file's little-endian fields, refusing anything past the end.
class FieldReader {
public:
    // The reader keeps a reference, not a copy, so the byte vector must outlive it.
    explicit FieldReader(const std::vector<uint8_t>& b) : b_(b) {}
    bool int32(int32_t* v) {
        // The position never passes the end, so this unsigned subtraction cannot wrap; keep that
        // true when adding a field type.
        if (b_.size() - pos_ < 4) return false;
        // Each byte is widened to unsigned before shifting, so a high bit never lands in a signed
        // value. The bytes 2C 01 00 00 give 300.
        uint32_t u = uint32_t(b_[pos_]) | uint32_t(b_[pos_ + 1]) << 8 | uint32_t(b_[pos_ + 2]) << 16 |
                     uint32_t(b_[pos_ + 3]) << 24;
        pos_ += 4;
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool name(std::string* s) {
        int32_t n = 0;
        // The order matters: a negative length is refused before it is cast to size_t, where it
        // would become huge. After a failure the position may already be past the length, so the
        // caller has to abandon the parse.
        if (!int32(&n) || n < 0 || size_t(n) > kCardDefMaxName || b_.size() - pos_ < size_t(n)) return false;
        s->assign(reinterpret_cast<const char*>(b_.data() + pos_), size_t(n));
        pos_ += size_t(n);
        return true;
    }
    // Whether count records of at least minBytes each can still follow.
    bool fits(int32_t count, size_t minBytes) const {
        // Dividing the bytes left avoids the overflow that multiplying count by minBytes could
        // bring. With 20 bytes left and 8 per record, a count of 2 passes and 3 fails. minBytes
        // must not be zero.
        return count >= 0 && size_t(count) <= (b_.size() - pos_) / minBytes;
    }
    bool atEnd() const { return pos_ == b_.size(); }

private:
    const std::vector<uint8_t>& b_;
    size_t pos_ = 0;
};

void putInt32(std::vector<uint8_t>& out, int32_t v) {
    // Shifting an unsigned copy makes negative values well defined: -1 is written as four FF
    // bytes.
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(u >> (8 * i)));
}

void putName(std::vector<uint8_t>& out, const std::string& s) {
    // The prefix counts bytes and no terminator follows, which is what FieldReader::name expects.
    putInt32(out, static_cast<int32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

} // namespace

// Reads a card count, then for each card its name, item count and items (name, category, kind).
// Cards gather in a local list that is moved out only at the very end, so any failure leaves the
// caller's list empty.
bool CCardDefList::ParseGraphFile(const std::vector<uint8_t>& bytes, std::vector<CCardDef>* cards) {
    cards->clear();
    FieldReader r(bytes);
    int32_t count = 0;
    // A card takes at least its name length and item count; an item at least 12 bytes.
    if (!r.int32(&count) || !r.fits(count, 8)) return false;
    std::vector<CCardDef> out;
    // The count has been checked against the file's size, so a damaged one cannot ask for an
    // enormous allocation here.
    out.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        CCardDef card;
        int32_t items = 0;
        if (!r.name(&card.sName) || !r.int32(&items) || !r.fits(items, 12)) return false;
        for (int32_t k = 0; k < items; ++k) {
            CCardDefItem item;
            if (!r.name(&item.sName) || !r.int32(&item.nCategory) || !r.int32(&item.nKind)) return false;
            card.aItems.push_back(std::move(item));
        }
        out.push_back(std::move(card));
    }
    // Bytes left over after the last card mean the counts do not describe the file, so it is
    // refused as a whole.
    if (!r.atEnd()) return false;
    *cards = std::move(out);
    return true;
}

// The inverse of ParseGraphFile; the order and width of the fields must change in both together.
std::vector<uint8_t> CCardDefList::FormatGraphFile(const std::vector<CCardDef>& cards) {
    std::vector<uint8_t> out;
    putInt32(out, static_cast<int32_t>(cards.size()));
    for (const CCardDef& c : cards) {
        putName(out, c.sName);
        putInt32(out, static_cast<int32_t>(c.aItems.size()));
        for (const CCardDefItem& i : c.aItems) {
            putName(out, i.sName);
            putInt32(out, i.nCategory);
            putInt32(out, i.nKind);
        }
    }
    return out;
}

// Reads the text form: a [card name] line, then one "name|category|kind" line for each item. Blank
// lines and lines starting with # are skipped. Unlike ParseGraphFile, a bad line leaves the cards
// read so far in the list.
bool CCardDefList::ParseText(const std::string& text, std::vector<CCardDef>* cards) {
    cards->clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = plat::trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            // A lone "[" fails the first test, so the size is at least 2 when 2 is taken from it.
            if (line.back() != ']' || line.size() - 2 > kCardDefMaxName) return false;
            cards->push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        std::vector<std::string> f = plat::split(line, '|');
        // An item needs a card heading before it and exactly three fields, so an item name cannot
        // contain the separator.
        if (cards->empty() || f.size() != 3 || plat::trim(f[0]).size() > kCardDefMaxName) return false;
        cards->back().aItems.push_back({plat::trim(f[0]), static_cast<int32_t>(plat::leadingInt(f[1])),
                                        static_cast<int32_t>(plat::leadingInt(f[2]))});
    }
    return true;
}

bool CCardDefList::LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The selection is an index into the list about to be replaced, so FindCard has to be called
    // again after a load.
    m_nCurrent = -1;
    // A damaged file gives no card rather than a part of one.
    return ParseGraphFile(bytes, &m_aCards);
}

bool CCardDefList::LoadGraphFile(const std::string& installFolder) {
    return LoadFile(installFolder + "/Components/mpgcap.ggrf");
}

bool CCardDefList::FindCard(const std::string& deviceName) {
    for (size_t i = 0; i < m_aCards.size(); ++i) {
        const std::string& name = m_aCards[i].sName;
        // An empty name would be a prefix of every device and hide the cards after it. The first
        // match wins, so a longer name must stand before a shorter one that begins it.
        if (!name.empty() && plat::istartsWith(deviceName, name)) {
            m_nCurrent = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// Without a selected card, or with an index out of range, the result is a default item rather than
// an error.
CCardDefItem CCardDefList::GetItem(int index) const {
    if (m_nCurrent < 0 || size_t(m_nCurrent) >= m_aCards.size()) return {};
    const auto& items = m_aCards[size_t(m_nCurrent)].aItems;
    return index >= 0 && size_t(index) < items.size() ? items[size_t(index)] : CCardDefItem{};
}

// Gives the index of the first item of that kind in the selected card, usable with GetItem; -1
// also stands for no card selected.
int CCardDefList::FindKind(int kind) const {
    if (m_nCurrent < 0 || size_t(m_nCurrent) >= m_aCards.size()) return -1;
    const auto& items = m_aCards[size_t(m_nCurrent)].aItems;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].nKind == kind) return static_cast<int>(i);
    return -1;
}

plat::Guid CCardDefList::CategoryOfCode(int32_t code) {
    switch (code) {
    case 1: return plat::guidOf("7A5DE1D3-01A1-452C-B481-4FA2B96271E8");  // multiplexer
    case 2: return plat::guidOf("2721AE20-7E70-11D0-A5D6-28DB04C10000");  // data decompressor
    case 3: return plat::guidOf("A799A801-A46D-11D0-A18C-00A02401DCD4");  // crossbar
    case 4: return plat::guidOf("A799A800-A46D-11D0-A18C-00A02401DCD4");  // TV tuner
    case 5: return plat::guidOf("A799A802-A46D-11D0-A18C-00A02401DCD4");  // TV audio
    case 6: return plat::CLSID_VideoCompressorCategory;
    case 7: return plat::CLSID_AudioCompressorCategory;
    case 8: return plat::guidOf("07DAD660-22F1-11D1-A9F4-00C04FBBDE8F");  // VBI codec
    case 9: return plat::guidOf("19689BF6-C384-48FD-AD51-90E58C79F70B");  // encoder
    default: return plat::CLSID_LegacyAmFilterCategory;
    }
}

// Looks for the item's filter in its own category first, then by the same name in the legacy
// category, as a filter may be registered only there.
plat::Ref<plat::Filter> CCardDefList::CreateFilter(int kind) const {
    int index = FindKind(kind);
    if (index < 0) return nullptr;
    CCardDefItem item = GetItem(index);
    plat::Ref<plat::Filter> f;
    if (plat::succeeded(plat::createFilterByName(item.sName, &f, CategoryOfCode(item.nCategory))) && f) return f;
    if (plat::succeeded(plat::createFilterByName(item.sName, &f, plat::CLSID_LegacyAmFilterCategory))) return f;
    return nullptr;
}
