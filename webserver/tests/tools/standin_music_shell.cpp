// A stand-in for the shell's music remote: a top-level window of class NuvadexClass that
// answers NMSCONN requests sent as copy-data blocks, and (with -port) the same requests on
// a loopback port, from a fixture catalogue. Every request is appended to the log as one
// line: carrier, code and the payload's values, tab-separated.
//
//   ndx-standin-music-shell -log FILE [-covers DIR] [-port N -portfile FILE] [-silent]
//
// -silent: the window never answers (its handler waits until the process is killed).
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "link/link.h"
#include "plat/base/file.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace {

// Marks the copy-data blocks meant for this window and is also the number of the message that
// reports a release.
constexpr uint32_t kRemoteData = 0x81E5;

// path identifies a track in the selection commands; genre may be empty.
struct Track {
    std::string path, genre;
};
struct Album {
    std::string title, image;
    std::vector<Track> tracks;
};
struct Artist {
    std::string title;
    std::vector<Album> albums;
};

// A 1x1 PNG.
const unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                              0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
                              0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Serves both carriers from one state: catalogues that stay fixed after construction, the current
// catalogue's index, and the selection with its play state. There is no lock, so calls to Serve
// must not overlap.
class Shell {
public:
    Shell(std::string log, std::string covers) : log_(std::move(log)), covers_(std::move(covers)) {
        // Writes the small picture under the given name and returns its path. Without a cover
        // folder nothing is written and the album has an empty image.
        auto cover = [this](const std::string& name) {
            if (covers_.empty())
                return std::string();
            const std::string p = covers_ + "/" + name;
            plat::writeFileAtomic(p, std::string_view(reinterpret_cast<const char*>(kPng), sizeof kPng));
            return p;
        };
        // The entries mix markup characters, non-ASCII letters, both slash styles, a file without
        // extension and an empty genre. Their order matters, because requests name artists and
        // albums by index.
        std::vector<Artist> main = {
            {"Ana & Co", {{"First <Light>", cover("ana1.png"), {{"C:\\Music\\Ana\\First\\01 Dawn.mp3", "Jazz"},
                                                                 {"C:\\Music\\Ana\\First\\02 Noon.mp3", "Jazz"},
                                                                 {"C:\\Music\\Ana\\First\\03 Dusk", "Jazz"}}},
                          {"Second", cover("ana2.png"), {{"C:\\Music\\Ana\\Second\\01 Rain.flac", "Jazz"}}}}},
            {"Björk <b>Ö</b>", {{"Ísland", cover("bjork1.png"), {{"/music/bjork/Fjall.ogg", "Pop"},
                                                                 {"/music/bjork/Hafið.mp3", "Pop"}}}}},
            {"Zed", {{"Notes", covers_.empty() ? std::string() : covers_ + "/notes.txt", {{"/music/zed/z.mp3", ""}}}}},
        };
        // Zed's album uses this text file as its image, so a client meets an image path whose
        // content is no picture.
        if (!covers_.empty())
            plat::writeFileAtomic(covers_ + "/notes.txt", "not a picture");
        catalogs_ = {{"Main", main}, {"Second & More", {{"Other Artist", {{"Only", cover("other.png"), {{"/o/one.mp3", "Rock"}}}}}}}};
    }

    // One request: its payload from in, its reply (when it has one) to out.
    bool Serve(const char* carrier, int32_t code, ndx::CArchiveReader& in, ndx::CArchiveWriter& out) {
        std::string line = std::string(carrier) + "\t" + std::to_string(code);
        // Reads and logs in one step. The payload has no field names, so the order of these calls
        // within a case is the order of the values in the request.
        auto logInt = [&] {
            const int32_t v = in.Read<int32_t>();
            line += "\t" + std::to_string(v);
            return v;
        };
        auto logText = [&] {
            std::string s = in.ReadString();
            line += "\t" + s;
            return s;
        };
        // A reply carries the request's code plus 500, so 2002 is answered as 2502.
        auto header = [&] { ndx::_CRemoteMsgHdr(ndx::kMusicLinkTag, code + 500).Write(out); };
        // Bound before the switch, so a catalogue chosen by 2023 counts from the next request on.
        auto& artists = catalogs_[static_cast<size_t>(catalog_)].second;
        bool reply = false;
        switch (code) {
        case 2002: {
            header();
            out << int32_t(artists.size());
            for (size_t i = 0; i < artists.size(); ++i) {
                for (int k = 0; k < 3; ++k)
                    out.WriteString("");
                out.WriteString(artists[i].title);
                out.WriteString("");
                out << uint8_t(0) << int32_t(i);
            }
            reply = true;
            break;
        }
        case 2004: {
            const int32_t a = logInt();
            header();
            reply = true;
            // An index out of range gets a reply of the header alone, without even a count of 0.
            if (a < 0 || static_cast<size_t>(a) >= artists.size())
                break;
            const auto& albums = artists[static_cast<size_t>(a)].albums;
            out << int32_t(albums.size());
            for (size_t b = 0; b < albums.size(); ++b) {
                for (int k = 0; k < 3; ++k)
                    out.WriteString("");
                out.WriteString(albums[b].title);
                out.WriteString(albums[b].image);
                out.WriteString(artists[static_cast<size_t>(a)].title);
                out << uint8_t(0) << int32_t(a) << int32_t(b);
            }
            break;
        }
        case 2006: {
            // Declarators are evaluated from left to right, so a takes the first integer and b the
            // second; as arguments of one call their order would not be fixed.
            const int32_t a = logInt(), b = logInt();
            header();
            reply = true;
            // A result other than null also proves that a is in range, so it can index artists
            // directly.
            if (const Album* al = FindAlbum(a, b)) {
                out << int32_t(al->tracks.size());
                for (const Track& t : al->tracks)
                    WriteFile(out, artists[static_cast<size_t>(a)].title, *al, t);
            }
            break;
        }
        case 2008:
            // The integer is logged but has no effect; the reply lists the whole selection in its
            // order.
            logInt();
            header();
            out << int32_t(selection_.size());
            for (const auto& s : selection_)
                WriteFile(out, s.artist, *s.album, s.track);
            reply = true;
            break;
        case 2016:
            header();
            // One name has an ampersand and outer blanks, the other is empty, so a client has to
            // cope with both.
            out << int32_t(2);
            out.WriteString("dev0");
            out.WriteString("  Speakers & Co  ");
            out.WriteString("dev1");
            out.WriteString("");
            reply = true;
            break;
        case 2022:
            header();
            out << int32_t(catalogs_.size()) << int32_t(catalog_);
            for (const auto& c : catalogs_)
                out.WriteString(c.first);
            reply = true;
            break;
        case 2023: {
            const int32_t c = logInt();
            // An index outside the list leaves the current one, which keeps catalog_ valid for the
            // unchecked lookup at the top of Serve. The selection survives a switch.
            if (c >= 0 && static_cast<size_t>(c) < catalogs_.size())
                catalog_ = c;
            break;
        }
        case 2009: {
            // sub decides which values follow in the payload, so it is read first. Of these
            // commands, 9 is the one that replies.
            const int32_t sub = logInt();
            switch (sub) {
            case 1: {
                const int32_t a = logInt(), b = logInt();
                const std::string p = logText();
                // The track is added only if its path belongs to this album. Adding it again makes
                // a second entry, unlike 23 below.
                if (const Album* al = FindAlbum(a, b))
                    for (const Track& t : al->tracks)
                        if (t.path == p)
                            selection_.push_back({artists[static_cast<size_t>(a)].title, al, t});
                break;
            }
            case 2: {
                const std::string p = logText();
                // Removes the first entry with this path and stops, because erase moves the later
                // entries down.
                for (size_t i = 0; i < selection_.size(); ++i)
                    if (selection_[i].track.path == p) {
                        selection_.erase(selection_.begin() + static_cast<long>(i));
                        break;
                    }
                break;
            }
            case 6: {
                const std::string p = logText();
                // Without a break the last of several equal paths is chosen, and an unknown path
                // keeps the previous position. If none was chosen yet, play starts at 0; an empty
                // selection does not start.
                for (size_t i = 0; i < selection_.size(); ++i)
                    if (selection_[i].track.path == p)
                        playing_ = static_cast<int>(i);
                if (!selection_.empty()) {
                    if (playing_ < 0)
                        playing_ = 0;
                    state_ = 1;
                }
                break;
            }
            case 8:
                state_ = 3;
                break;
            case 9:
                header();
                // In state 3 the position is reported as -1, although playing_ keeps its value.
                out << int32_t(state_) << int32_t(state_ == 3 ? -1 : playing_);
                reply = true;
                break;
            case 10:
                // Switches 1 to 2 and 2 back to 1; state 3 is left alone.
                if (state_ != 3)
                    state_ = state_ == 1 ? 2 : 1;
                break;
            case 15:
                logInt();
                break;
            case 16:
            case 23: {
                const int32_t a = logInt(), b = logInt();
                // 16 and 23 carry the same two indices, but 16 is merely logged. 23 adds those
                // tracks of the album whose path is not yet selected.
                if (sub == 23)
                    if (const Album* al = FindAlbum(a, b))
                        for (const Track& t : al->tracks) {
                            bool have = false;
                            for (const auto& s : selection_)
                                have = have || s.track.path == t.path;
                            if (!have)
                                selection_.push_back({artists[static_cast<size_t>(a)].title, al, t});
                        }
                break;
            }
            case 21:
            case 22:
                // Steps with wrap-around. Going back adds size - 1, which avoids a negative
                // remainder: with 3 entries at 0, (0 + 2) % 3 is 2. The test for an empty
                // selection prevents a division by zero.
                if (!selection_.empty() && state_ != 3)
                    playing_ = static_cast<int>((playing_ + (sub == 21 ? 1 : static_cast<int>(selection_.size()) - 1)) %
                                                static_cast<int>(selection_.size()));
                break;
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
        // Unknown codes get here too and are logged without their payload. The state has already
        // changed when the line is written, so whoever waits for the line can rely on its effect.
        plat::appendFile(log_, line + "\n");
        return reply;
    }

    void Log(const std::string& line) { plat::appendFile(log_, line + "\n"); }

private:
    // album points into catalogs_, so that vector must not change after the constructor. A switch
    // of catalogue changes just the index and leaves the pointer valid.
    struct Entry {
        std::string artist;
        const Album* album;
        Track track;
    };
    // Searches the current catalogue and returns null for a negative or too large index. In Main,
    // the pair 0, 1 gives Second and 0, 2 gives null.
    const Album* FindAlbum(int32_t a, int32_t b) const {
        const auto& artists = catalogs_[static_cast<size_t>(catalog_)].second;
        if (a < 0 || static_cast<size_t>(a) >= artists.size())
            return nullptr;
        const auto& albums = artists[static_cast<size_t>(a)].albums;
        if (b < 0 || static_cast<size_t>(b) >= albums.size())
            return nullptr;
        return &albums[static_cast<size_t>(b)];
    }
    // Shared by 2006 and 2008, so both send the same record. Fields are told apart by position
    // alone, so their order is fixed.
    static void WriteFile(ndx::CArchiveWriter& out, const std::string& artist, const Album& al, const Track& t) {
        out.WriteString(t.path);
        out << int32_t(1000) << int64_t(0);
        out.WriteString("");
        out.WriteString(al.image);
        out.WriteString(artist);
        out.WriteString(al.title);
        out.WriteString(t.genre);
        out.WriteString("2001");
        out.WriteString("3:05");
    }

    std::string log_, covers_;
    std::vector<std::pair<std::string, std::vector<Artist>>> catalogs_;
    int catalog_ = 0;
    std::vector<Entry> selection_;
    int state_ = 3;
    // -1 until command 6 picks an entry and sets state_ to 1, so outside state 3 it is not
    // negative.
    int playing_ = -1;
};

// The shell's music-remote port.
class ShellPort : public ndx::CNetConBase {
public:
    // Keeps a reference, so the Shell has to outlive the port; main declares it first.
    explicit ShellPort(Shell& shell) : shell_(shell) {}
    void OnAccept() override { AcceptClient(); }
    void OnClose(ndx::CLocClientSocket* c) override { CloseClient(c); }
    void OnReceive(ndx::CLocClientSocket* c) override {
        // More than one request may already be buffered, so the loop goes on until the buffer is
        // empty.
        do {
            ndx::_CRemoteMsgHdr h;
            if (!h.Read(*c->m_pArchiveIn))
                return CloseClient(c);
            // In a do-while loop, continue jumps to the condition, so this also ends the loop when
            // nothing more is buffered.
            if (!h.HasTag(ndx::kMusicLinkTag))
                continue;
            if (h.Code() == ndx::NMS_BYE) {
                shell_.Log("tcp\tbye");
                return CloseClient(c);
            }
            // The result is not needed here: a request without a reply has written nothing to the
            // output.
            shell_.Serve("tcp", h.Code(), *c->m_pArchiveIn, *c->m_pArchiveOut);
            if (!c->m_pArchiveOut->Flush())
                return CloseClient(c);
        } while (c->m_pArchiveIn->Buffered() > 0);
    }

private:
    Shell& shell_;
};

} // namespace

int main(int argc, char** argv) {
    std::string log, covers, portFile;
    // -1 means no port at all, while 0 is accepted and lets the system choose, hence the later
    // test for port >= 0.
    int port = -1;
    bool silent = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-log") && i + 1 < argc)
            log = argv[++i];
        else if (!std::strcmp(argv[i], "-covers") && i + 1 < argc)
            covers = argv[++i];
        else if (!std::strcmp(argv[i], "-port") && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-portfile") && i + 1 < argc)
            portFile = argv[++i];
        else if (!std::strcmp(argv[i], "-silent"))
            silent = true;
    }
    plat::initUi(argc, argv);
    Shell shell(log, covers);
    ShellPort link(shell);
    if (port >= 0) {
        if (!link.Listen("127.0.0.1", port))
            return 1;
        // Written after Listen has succeeded and with the actual number, so a reader of the file
        // finds the port open.
        if (!portFile.empty())
            plat::writeFileAtomic(portFile, std::to_string(link.ListenPort()));
    }
    plat::Window w;
    plat::CreateParams p;
    p.className = "NuvadexClass";
    p.title = "Nuvadex";
    if (!w.create(p))
        return 1;
    w.onMessage(plat::WM_COPYDATA, [&](plat::WParam, plat::LParam l) -> plat::LResult {
        auto* b = reinterpret_cast<plat::CopyDataBlock*>(l);
        if (!b || b->dwData != kRemoteData)
            return 0;
        // pause() returns after a handled signal, so it stands in an endless loop. The request is
        // not logged, because Serve is not reached.
        if (silent)
            for (;;)
                pause();
        std::string_view block(static_cast<const char*>(b->lpData), b->cbData);
        ndx::CArchiveReader in(block);
        const uint32_t len = in.Read<uint32_t>();
        ndx::_CRemoteMsgHdr h;
        std::string reply;
        // The block starts with a 4-byte length of the rest: a 20-byte block with length 16 is
        // served, one with 17 is not.
        if (len + 4 <= block.size() && h.Read(in) && h.HasTag(ndx::kMusicLinkTag)) {
            ndx::CArchiveWriter out(reply);
            shell.Serve("window", h.Code(), in, out);
        }
        // The sender may pass no reply slot. Otherwise it gets a length and the reply's bytes; a
        // command without a reply or a refused block gives length 0.
        if (b->reply) {
            std::string r;
            ndx::CArchiveWriter out(r);
            out << uint32_t(reply.size());
            out.WriteRaw(reply.data(), reply.size());
            *b->reply = std::move(r);
        }
        return 1;
    });
    w.onMessage(kRemoteData, [&](plat::WParam wp, plat::LParam) -> plat::LResult {
        if (wp == 1)
            shell.Log("window\trelease");
        return 0;
    });
    w.onMessage(plat::WM_DESTROY, [](plat::WParam, plat::LParam) -> plat::LResult {
        plat::postQuitMessage(0);
        return 0;
    });
    // Logged once the window and any requested port exist, so a test can wait for this line before
    // it sends.
    shell.Log("ready");
    return plat::runMessageLoop();
}
