#pragma once
// What the live TV view's tests and its benchmark set up alike: the virtual cards as the only
// capture devices, a tuner's settings file and line-up, and the channel's picture looked for
// where the view paints the control's video window.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/image.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "tv/Lineups.h"

namespace tvsetup {

// A virtual analogue card carrying the channels listed ("2,5,7").
inline plat::MediaDevice AnalogCard(const std::string& name, const std::string& channels) {
    plat::MediaDevice card;
    card.category = plat::DeviceCategory::VideoCapture;
    card.friendlyName = name;
    card.virtualKind = "analog";
    card.virtualOptions = {{"channels", channels}};
    return card;
}

// The devices as the only ones this user has.
inline bool UseDevices(const std::vector<plat::MediaDevice>& devices) {
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    return plat::writeDeviceList(plat::deviceListPath(), devices, false);
}

// A virtual sound card with the lines named ("Master,Line") added to the device list, which
// has no entry kind of its own for it.
inline bool AddVirtualMixer(const std::string& lines) {
    std::optional<std::string> read = plat::readFile(plat::deviceListPath());
    if (!read) return false;
    std::string xml = std::move(*read);
    const size_t end = xml.rfind("</Devices>");
    if (end == std::string::npos) return false;
    xml.insert(end, "<Device category=\"mixer\" name=\"Test Mixer\" virtual=\"1\" lines=\"" + lines + "\" />\n");
    return plat::writeFileAtomic(plat::deviceListPath(), xml);
}

// A tuner's Settings.xml: its start channel number and id, further elements in extra.
inline bool WriteTunerSettings(const std::string& file, int start, const std::string& startId,
                               const std::string& extra = {}) {
    plat::makeFolders(plat::parentPath(file));
    return plat::writeFileAtomic(file, "<TV><DefaultChannel>" + std::to_string(start) +
                                           "</DefaultChannel><DefaultChannelID>" + startId +
                                           "</DefaultChannelID>" + extra + "</TV>");
}

// A line-up entry: channel number (also its entry), capture index, and the id "C<number>".
// It goes through the tuner's connection (0), as a line-up made in the tuner settings
// names it.
struct Entry {
    int number = 0;
    int capIndex = 0;
};

inline std::unique_ptr<CChannelTrans> LineupChannel(const Entry& e) {
    auto c = std::make_unique<CChannelTrans>();
    c->m_Channel.m_nNumber = e.number;
    c->m_Channel.m_nEntry = e.number;
    c->m_Channel.m_sId = "C" + std::to_string(e.number);
    c->m_Channel.m_nInputType = 0;
    c->m_Channel.m_nVideoCap = e.capIndex;
    return c;
}

// The device's only line-up, of the name given.
inline bool WriteLineup(const std::string& device, const std::string& name, const std::vector<Entry>& entries) {
    CLineupArray lineups(1);
    lineups[0].m_sName = name;
    for (const Entry& e : entries) lineups[0].m_pChannels->push_back(LineupChannel(e));
    return SaveLineups(device, lineups);
}

// The colour the virtual analogue card fills channel n's picture with (0x00RRGGBB).
inline uint32_t ChannelColour(int channel) { return (uint32_t(channel) * 2654435761u >> 8) & 0x7F7F7F; }

// A pixel near a colour (0x00RRGGBB), each component within tolerance.
inline bool Near(uint32_t pixel, uint32_t colour, int tolerance = 12) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(pixel >> shift & 0xFF) - int(colour >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// The pictures of the control's video window as the view paints them: each look takes the
// view's picture once a frame newer than the last one looked at has been painted, and reads
// it at a point of the video rectangle given as fractions of its size (off the card's
// channel number, which it draws in the middle).
class VideoWatch {
public:
    explicit VideoWatch(plat::Window* view, double fx = 0.1, double fy = 0.5) : view_(view), fx_(fx), fy_(fy) {}

    // The colour at the point in a newly painted frame; false while none is new.
    bool Look(uint32_t* colour) {
        if (!view_) return false;
        const auto kids = view_->remoteChildren();
        if (kids.empty() || kids.front().painted == lastPainted_) return false;
        lastPainted_ = kids.front().painted;
        const plat::Rect r = kids.front().rect;
        rect_ = r;
        view_->renderInto(shot_);
        const int x = r.left + int(r.width() * fx_), y = r.top + int(r.height() * fy_);
        if (shot_.isNull() || x >= shot_.width() || y >= shot_.height()) return false;
        *colour = shot_.argbAt(x, y) & 0xFFFFFFu;
        last_ = *colour;
        ++looks_;
        return true;
    }
    // A newly painted frame near the colour.
    bool Shows(uint32_t colour, int tolerance = 12) {
        uint32_t seen = 0;
        return Look(&seen) && Near(seen, colour, tolerance);
    }
    // Serves the loop until a painted frame shows the colour; false when none did in time.
    bool WaitFor(uint32_t colour, int timeoutMs = 20000, int tolerance = 12) {
        plat::LoopOptions o;
        o.timeoutMs = timeoutMs;
        o.pollMs = 1;
        return plat::runUntil([&] { return Shows(colour, tolerance); }, o) == plat::LoopResult::Done;
    }
    // The next frames painted all show the colour; false when one does not or they do not
    // come in time.
    bool Keeps(uint32_t colour, int frames, int timeoutMs = 20000, int tolerance = 12) {
        int seen = 0;
        bool all = true;
        plat::LoopOptions o;
        o.timeoutMs = timeoutMs;
        o.pollMs = 1;
        plat::runUntil(
            [&] {
                uint32_t c = 0;
                if (Look(&c)) {
                    ++seen;
                    all = all && Near(c, colour, tolerance);
                }
                return seen >= frames;
            },
            o);
        return all && seen >= frames;
    }
    // Serves the loop until a painted frame satisfies shows(picture, video rectangle in it);
    // false when none did in time.
    template <class Pred>
    bool WaitUntil(Pred&& shows, int timeoutMs = 20000) {
        plat::LoopOptions o;
        o.timeoutMs = timeoutMs;
        o.pollMs = 1;
        return plat::runUntil(
                   [&] {
                       uint32_t c = 0;
                       return Look(&c) && shows(shot_, rect_);
                   },
                   o) == plat::LoopResult::Done;
    }
    const plat::Image& Shot() const { return shot_; }
    // The colour of the newest frame looked at, and how many were.
    uint32_t Last() const { return last_; }
    int Looks() const { return looks_; }

private:
    plat::Window* view_;
    double fx_, fy_;
    uint64_t lastPainted_ = 0;
    plat::Image shot_;
    plat::Rect rect_;
    uint32_t last_ = 0;
    int looks_ = 0;
};

}  // namespace tvsetup

namespace tvsetup {

// A virtual digital tuner of the networks given ("ATSC", "DVB-T") playing the scan table's
// multiplexes.
inline plat::MediaDevice DigitalTuner(const std::string& name, const char* networks, const std::string& scanTable) {
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::Tuner;
    d.friendlyName = name;
    d.virtualKind = "digital";
    d.networks = plat::parseNetworks(networks);
    d.virtualOptions = {{"scantable", scanTable}};
    return d;
}

// The virtual tuner's pictures: each service of a multiplex shows the test pattern of its
// place among the multiplex's services, the first colour bars (white at the top left, blue at
// the top right), the second a white ball moving over black. The picture fills the video
// rectangle.
enum class Pattern { Bars, Ball };

// A painted frame of the video rectangle r (view coordinates) in shot shows the pattern.
inline bool ShowsPattern(const plat::Image& shot, const plat::Rect& r, Pattern p) {
    auto at = [&](double fx, double fy) {
        return shot.argbAt(r.left + int(r.width() * fx), r.top + int(r.height() * fy)) & 0xFFFFFFu;
    };
    if (p == Pattern::Bars) return Near(at(0.06, 0.3), 0xFFFFFF, 24) && Near(at(0.94, 0.3), 0x0000FF, 40);
    // Black where the bars have their first and last colour, and the ball somewhere.
    if (!Near(at(0.06, 0.3), 0, 16) || !Near(at(0.94, 0.3), 0, 16)) return false;
    for (int y = r.top; y < r.bottom; y += 2)
        for (int x = r.left; x < r.right; x += 2)
            if (Near(shot.argbAt(x, y) & 0xFFFFFFu, 0xFFFFFF, 40)) return true;
    return false;
}

}  // namespace tvsetup

#include "tv/TvPaths.h"

namespace tvsetup {

// The two digital tuners of the digital TV tests: the ATSC one starts on 14 ("A1") and has
// sub-channels 1 (bars) and 2 (the ball) of major 473 scanned; the DVB-T one starts on 1
// ("D1") and has the two services of 474 MHz scanned, "News One" (bars) and "Films Two"
// (the ball). Both get the line-up "Test" of all four with their devices (entries 14, 114,
// 31 and 32). atscSettings and dvbSettings are the tuners' settings files.
inline bool ConfigureDigitalPair(const std::string& atsc, int atscIndex, const std::string& atscSettings,
                                 const std::string& dvb, int dvbIndex, const std::string& dvbSettings) {
    if (!WriteTunerSettings(atscSettings, 14, "A1") || !WriteTunerSettings(dvbSettings, 1, "D1")) return false;
    if (!plat::writeFileAtomic(
            TunedChannelsPath(atsc, 0),
            "<Channels><Channel number=\"14\" name=\"KNDX-HD\" id=\"A1\" major=\"473\" minor=\"1\"/>"
            "<Channel number=\"14\" name=\"KNDX-SD\" id=\"A2\" major=\"473\" minor=\"2\"/></Channels>"))
        return false;
    if (!plat::writeFileAtomic(
            TunedChannelsPath(dvb, 0),
            "<Channels><Channel number=\"1\" name=\"News One\" id=\"D1\" freq=\"474000\" band=\"8\" netid=\"9018\" "
            "transid=\"4100\" serviceid=\"4164\"/><Channel number=\"2\" name=\"Films Two\" id=\"D2\" freq=\"474000\" "
            "band=\"8\" netid=\"9018\" transid=\"4100\" serviceid=\"4165\"/></Channels>"))
        return false;
    struct E {
        int number, entry;
        const char* id;
        int cap, major, sub;
    };
    const E entries[] = {{14, 14, "A1", atscIndex, 473, 1},
                         {14, 114, "A2", atscIndex, 473, 2},
                         {1, 31, "D1", dvbIndex, 4100, 4164},
                         {2, 32, "D2", dvbIndex, 4100, 4165}};
    for (const std::string& device : {atsc, dvb}) {
        CLineupArray lineups(1);
        lineups[0].m_sName = "Test";
        for (const E& e : entries) {
            auto c = std::make_unique<CChannelTrans>();
            CChannelData& ch = c->m_Channel;
            ch.m_nNumber = e.number;
            ch.m_nEntry = e.entry;
            ch.m_sId = e.id;
            ch.m_sDigitalId = e.id;
            ch.m_nDigitalNumber = e.major;
            ch.m_nSubChannel = e.sub;
            ch.m_nVideoCap = e.cap;
            lineups[0].m_pChannels->push_back(std::move(c));
        }
        if (!SaveLineups(device, lineups)) return false;
    }
    return true;
}

// Serves the loop until done answers true or the time is up; done's last answer.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    plat::LoopOptions o;
    o.timeoutMs = timeoutMs;
    o.pollMs = 5;
    plat::runUntil(done, o);
    return done();
}

}  // namespace tvsetup
