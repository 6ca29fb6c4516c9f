// The handheld's lists in one run:
// - the product: the document reads an NMS_ARTISTS answer of 5,000 artists and an
//   NMS_ALBUM_FILES answer of a 500-track album (half of it in the selection), and the Select
//   Music page shows them: the tree of artists (each with its expand button) and the track
//   list with its check marks;
// - plain: the same bytes decoded with the archive reader into plain records, and a plain Qt
//   tree and list (QTreeWidget) filled with the same rows, the list's rows checkable.
// The goal is at most 1.5 times the plain side's time. Both run alternately in each iteration
// so they meet the same cache state.
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeWidget>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/archive.h"
#include "link/link.h"
#include "musctrldoc.h"
#include "plat/dialog.h"
#include "plat/ui/loop.h"
#include "selectmusicpage.h"
#include "trackname.h"

namespace {

constexpr int kArtists = 5000;
constexpr int kTracks = 500;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The returned string begins with exactly kRemoteHeaderSize bytes. Apply and PlainShow cut off
// that many to reach the payload, so every answer has to start with this.
std::string Header(int32_t code) {
    const ndx::_CRemoteMsgHdr h(ndx::kMusicLinkTag, code);
    return std::string(reinterpret_cast<const char*>(h.Bytes().data()), ndx::kRemoteHeaderSize);
}

// The answers as the shell writes them (single-byte texts).
std::string ArtistsAnswer() {
    std::string b = Header(NMS_ARTISTS);
    ndx::CArchiveWriter w(b);
    w << int32_t(kArtists);
    for (int i = 0; i < kArtists; ++i) {
        // Adding 100000 and dropping the first digit pads the number to five digits: i = 7 gives
        // "100007", then "Artist 00007". This holds up to i = 99999.
        const std::string name = "Artist " + std::to_string(100000 + i).substr(1);
        w.WriteString("/music/" + name);
        w.WriteString("/music/" + name + "/");
        w.WriteString("");
        w.WriteString(name);
        w.WriteString("/music/" + name + "/folder.jpg");
        // PlainShow reads each record back in this exact order and width: five strings, one byte,
        // then a 32-bit index. A change here needs the same change there.
        w << uint8_t(0) << int32_t(i);
    }
    return b;
}

// Pads to three digits: i = 42 gives "1042", then "042". At i = 1000 the names would start again
// at "000", so kTracks must stay at or below 1000 for paths to be distinct. The selection is built
// from the same function, so its paths match those in the answer.
std::string TrackPath(int i) { return "/music/Artist 0000/Album 0000/" + std::to_string(1000 + i).substr(1) + " Song.mp3"; }

std::string FilesAnswer() {
    std::string b = Header(NMS_ALBUM_FILES);
    ndx::CArchiveWriter w(b);
    w << int32_t(kTracks);
    for (int i = 0; i < kTracks; ++i) {
        w.WriteString(TrackPath(i));
        w << uint32_t(4000000) << int64_t(0);
        w.WriteString("");
        w.WriteString("/music/Artist 0000/Album 0000/folder.jpg");
        w.WriteString("Artist 0000");
        w.WriteString("Album 0000");
        w.WriteString("Rock");
        w.WriteString("1999");
        w.WriteString("03:25");
    }
    return b;
}

// The product: the answer read by the document (header, then payload) and shown by the page.
void Apply(CMusCtrlDoc& doc, const std::string& answer) {
    const ndx::_CRemoteMsgHdr hdr = ndx::_CRemoteMsgHdr::FromBytes(answer.data());
    // The header is cut off through a string_view, so slicing copies no payload bytes inside the
    // timed stretch.
    ndx::CArchiveReader in(std::string_view(answer).substr(ndx::kRemoteHeaderSize));
    doc.ApplyAnswer(hdr, in);
}

struct PlainArtist {
    std::string path, folder, data, title, image;
    uint8_t flag = 0;
    int32_t index = 0;
};
struct PlainTrack {
    std::string path;
    uint32_t size = 0;
    // Holds the seven strings that end each track record in FilesAnswer, from the empty one to the
    // "03:25" text. The array's length sets how many ReadString calls a record gets, so it must
    // match the writer.
    std::string texts[7];
};

// Decodes both answers completely before touching the widgets. The records are locals, so each
// call pays again for allocating them, and clear() also deletes the previous iteration's items
// within the measured time.
void PlainShow(QTreeWidget& tree, QTreeWidget& list, const std::string& artists, const std::string& files,
               const std::unordered_set<std::string>& selected) {
    std::vector<PlainArtist> a;
    {
        ndx::CArchiveReader in(std::string_view(artists).substr(ndx::kRemoteHeaderSize));
        const int32_t n = in.Read<int32_t>();
        a.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            PlainArtist& r = a.emplace_back();
            in.ReadString(r.path);
            in.ReadString(r.folder);
            in.ReadString(r.data);
            in.ReadString(r.title);
            in.ReadString(r.image);
            in >> r.flag >> r.index;
        }
    }
    std::vector<PlainTrack> t;
    {
        ndx::CArchiveReader in(std::string_view(files).substr(ndx::kRemoteHeaderSize));
        const int32_t n = in.Read<int32_t>();
        t.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            PlainTrack& r = t.emplace_back();
            in.ReadString(r.path);
            in >> r.size;
            // Steps over the int64_t written after the size. Without it the strings that follow
            // would be read from the wrong offset.
            in.Skip(8);
            for (std::string& s : r.texts) in.ReadString(s);
        }
    }
    tree.clear();
    // Items are created without a parent and handed over in one call, which avoids an insertion
    // per row. From then on the widget owns them.
    QList<QTreeWidgetItem*> roots;
    roots.reserve(static_cast<qsizetype>(a.size()));
    for (size_t i = 0; i < a.size(); ++i) {
        auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(a[i].title)));
        item->setData(0, Qt::UserRole, static_cast<qlonglong>(i));
        // These items have no children, so Qt would draw no expander by default. This forces one,
        // to match the expand buttons on the page.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        roots.append(item);
    }
    tree.addTopLevelItems(roots);
    list.clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(t.size()));
    for (size_t i = 0; i < t.size(); ++i) {
        auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(TrackName(t[i].path))));
        item->setData(0, Qt::UserRole, static_cast<qlonglong>(i));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Unselected rows need an explicit Qt::Unchecked as well, because Qt draws a check box
        // only for items that have a check state.
        item->setCheckState(0, selected.count(t[i].path) ? Qt::Checked : Qt::Unchecked);
        rows.append(item);
    }
    list.addTopLevelItems(rows);
}

class Host : public plat::Dialog {
public:
    Host() : Dialog(Template()) {}
    static plat::DialogTemplate Template() {
        plat::DialogTemplate t;
        t.caption = "Host";
        t.cx = 160;
        t.cy = 213;
        return t;
    }
};

// The static initializer runs once per process, however often the benchmark function is entered.
// The arguments are static too, because Qt requires argc and argv to stay valid as long as the
// application object lives.
void EnsureUi() {
    static bool done = [] {
        static int argc = 1;
        static char arg0[] = "bench_handheld_lists";
        static char* argv[] = {arg0, nullptr};
        return plat::initUi(argc, argv);
    }();
    (void)done;
}

void ListsAgainstPlainQt(benchmark::State& state) {
    EnsureUi();
    const std::string artists = ArtistsAnswer();
    const std::string files = FilesAnswer();
    Host host;
    CSelectMusicPage page;
    // The host comes first because the page is created on its handle.
    if (!host.createModeless(plat::kNoWindow) || !page.CreatePage(host.handle())) {
        state.SkipWithError("the page could not be made");
        return;
    }
    page.move(host.clientRect());
    host.show(plat::SW_SHOW);
    page.show(plat::SW_SHOW);
    CMusCtrlDoc doc;
    page.SetDocument(&doc);
    std::unordered_set<std::string> selected;
    // Selects the even tracks, 0 to 498, which is 250 of 500, in both the document and the plain
    // set. The check in the loop relies on row 0 being selected and row 1 not.
    for (int i = 0; i < kTracks; i += 2) {
        CRemoteTrack t;
        t.m_sPath = TrackPath(i);
        doc.m_arSelected.push_back(t);
        selected.insert(t.m_sPath);
    }
    QTreeWidget plainTree, plainList;
    plainTree.setHeaderHidden(true);
    plainList.setColumnCount(1);
    plainTree.resize(240, 120);
    plainList.resize(240, 140);
    plainTree.show();
    plainList.show();
    auto* tree = page.controlAs<plat::TreeView>(CSelectMusicPage::IDC_TREE);
    auto* list = page.controlAs<plat::ListView>(CSelectMusicPage::IDC_TRACKS);

    using Clock = std::chrono::steady_clock;
    double plain = 0, product = 0, readArtists = 0, treeFill = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        PlainShow(plainTree, plainList, artists, files, selected);
        // Pending events are handled before the clock is read, so layout and painting that the
        // fill has queued count towards its time. The page's stretch ends the same way.
        QApplication::processEvents();
        const auto t1 = Clock::now();
        Apply(doc, artists);
        const auto ta = Clock::now();
        page.RebuildTree();
        const auto tb = Clock::now();
        // The first artist opened and its album chosen, as the user browses.
        doc.m_nSelArtist = 0;
        doc.m_nSelAlbum = 0;
        // Gives artist 0 a single blank album, so that the selected album index 0 refers to an
        // existing entry when the files answer is applied. The artists must already have been
        // read, or element 0 would not exist.
        doc.m_arArtists[0].m_arAlbums.assign(1, CRemoteAlbum());
        Apply(doc, files);
        page.RebuildTracks();
        QApplication::processEvents();
        const auto t2 = Clock::now();
        // Runs after t2, so it adds nothing to the counters, though it is part of the iteration
        // time the library reports.
        if (tree->getCount() != kArtists || list->getItemCount() != kTracks ||
            plainTree.topLevelItemCount() != kArtists || plainList.topLevelItemCount() != kTracks ||
            !list->getCheck(0) || list->getCheck(1))
            state.SkipWithError("the page and the plain lists differ");
        plain += Seconds(t1 - t0);
        product += Seconds(t2 - t1);
        readArtists += Seconds(ta - t1);
        treeFill += Seconds(tb - ta);
    }
    // The sums are in seconds over all iterations. For example, 0.5 s plain and 0.6 s product over
    // 10 iterations give 50 ms, 60 ms and a ratio of 1.2. read_artists_ms and tree_ms are parts of
    // page_ms, not additions to it.
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plain / n * 1000;
    state.counters["page_ms"] = product / n * 1000;
    state.counters["read_artists_ms"] = readArtists / n * 1000;
    state.counters["tree_ms"] = treeFill / n * 1000;
    state.counters["page_to_plain"] = plain > 0 ? product / plain : 0;  // goal: at most 1.5
}

// The reported time of an iteration covers both sides together, so only the counters tell them
// apart.
BENCHMARK(ListsAgainstPlainQt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
