// The programme information window over live TV (see tvdetails.h).
#include "app/tvdetails.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "providers/uiscale.h"
#include "records/guidetime.h"
#include "tv/TunerSettings.h"

// Shows a programme's details in a popup over live TV and lets the viewer browse and tune from it.
// A record of one channel and one programme drives the window: setting it works out a state of 0,
// 1 or 2, which picks the panel look used for painting. Keys, the wheel and timers replace that
// record or hand the key to the TV view's window. Painting builds an off-screen picture, which
// goes either to the view's draw list or, faded or not, to the window itself.
bool AirsNow(const CProgData& prog) {
    const GuideTime now = GuideNow();
    return prog.m_start <= now && now <= prog.m_end;
}

// --- the record ------------------------------------------------------------------------

void CTVProgRec::ExpandOwnText(std::string& s) {
    if (s.find("[%") == std::string::npos) return;
    // A programme with both times 0 counts as having none, so start, end and date expand to
    // nothing instead of a formatted zero time.
    const bool timed = m_Prog.m_start != 0 || m_Prog.m_end != 0;
    const std::string number = m_Channel.m_nNumber > 0 ? std::to_string(m_Channel.m_nNumber) : std::string();
    std::string channel = number;
    // Number 7 with the description News gives 7 News; without a description it is 7, and with
    // number 0 it is News alone, with no leading space.
    if (!m_Channel.m_sDesc.empty()) channel += (channel.empty() ? "" : " ") + m_Channel.m_sDesc;
    const std::pair<const char*, std::string> vars[] = {
        {"[%typed%]", m_sTyped},
        {"[%channel%]", m_sTyped.empty() ? channel : m_sTyped},
        {"[%chandesc%]", m_Channel.m_sDesc.empty() ? number : m_Channel.m_sDesc},
        {"[%channum%]", number},
        {"[%title%]", m_Prog.m_sProgName},
        {"[%episode%]", m_Prog.m_sProgSubTitle},
        {"[%desc%]", m_Prog.m_sProgDesc},
        {"[%start%]", timed ? FormatShortTime(m_Prog.m_start) : std::string()},
        {"[%end%]", timed ? FormatShortTime(m_Prog.m_end) : std::string()},
        {"[%date%]", timed ? FormatShortDate(m_Prog.m_start) : std::string()},
        {"[%genre%]", m_Prog.m_arCategories.empty() ? std::string() : m_Prog.m_arCategories.front()},
        {"[%runtime%]", m_Prog.m_iRunTime > 0 ? std::to_string(m_Prog.m_iRunTime) : std::string()},
    };
    // The names are replaced in table order, each pass working on the result of the one before. A
    // title that itself contains [%desc%] is therefore expanded by the later pass, while a
    // description containing [%title%] keeps it as text.
    for (const auto& [name, value] : vars) s = plat::replaceAll(s, name, value);
}

uint64_t CTVProgRec::OwnStamp() const { return std::hash<std::string>{}(m_sTyped); }

// --- the window ------------------------------------------------------------------------

CTVDetails::CTVDetails(CTVView* tv) : m_pTV(tv) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_SIZE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnSize();
        return 0;
    });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        OnTimer(static_cast<uintptr_t>(id));
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(key));
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnMouseWheel(plat::hiWordSigned(w));
        return 0;
    });
    onMessage(plat::WM_RBUTTONDOWN, [this](plat::WParam, plat::LParam) -> plat::LResult {
        post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        return 0;
    });
    onMessage(plat::WM_APPCOMMAND, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (plat::Window* p = plat::Window::fromHandle(parent())) p->send(plat::WM_APPCOMMAND, w, l);
        return 1;
    });
}

CTVDetails::~CTVDetails() {
    // The handlers capture this. They go first, so that messages sent while the window is
    // destroyed no longer run them on an object being torn down.
    clearMessageMap();
    if (exists()) destroy();
}

CMainFrame* CTVDetails::Frame() const { return m_pTV ? m_pTV->m_pFrame : nullptr; }

bool CTVDetails::Create(plat::WindowHandle parent, const plat::Rect& rc, bool topMost, bool layered) {
    plat::CreateParams cp;
    cp.className = "NuvadexTVDetails";
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_NOACTIVATE | (topMost ? plat::WS_EX_TOPMOST : 0u) | (layered ? plat::WS_EX_LAYERED : 0u);
    cp.rect = rc;
    cp.parent = parent;
    if (!create(cp)) return false;
    // Black is the colour key over the video; the rest paints opaque.
    if (layered) setLayeredAttributes(0, 255, plat::LWA_COLORKEY);
    return true;
}

// Gives 0 when there is no record, the programme is not on now, or a view it needs is missing or
// hidden; 1 when it airs on another channel; 2 when it airs on the profile's start channel. With
// start channel 5, a record on channel 5 that is on now gives 2, and the same record an hour after
// its end gives 0. Channels are compared by number, not by id.
int CTVDetails::ComputeState() const {
    CMainFrame* f = Frame();
    if (!m_pRecord || !f) return 0;
    if (!f->FindView("_tvview_") || !f->FindView("_guide_")) return 0;
    if (!AirsNow(m_pRecord->m_Prog)) return 0;
    CTVView* tv = m_bDetached ? f->m_pTVView.get() : m_pTV;
    if (!tv || !tv->IsVisible()) return 0;
    const CTuneProfile* p = tv->m_pSettings ? tv->m_pSettings->GetCurProfile() : nullptr;
    return p && p->m_nDefaultChannel == m_pRecord->m_Channel.m_nNumber ? 2 : 1;
}

// Takes ownership of the record. The state, the alpha and the fade flag have to be set before
// update, which paints at once and reads all three.
void CTVDetails::SetProgram(std::unique_ptr<CTVProgRec> record) {
    // 1.-3.
    m_pRecord = std::move(record);
    m_nProgState = ComputeState();
    // 4.
    if (m_bFade && plat::appProfile().getInt("Settings", "UseFade", 1) == 1) {
        // The fade climbs from 64 by 4 with each tick. After 48 ticks the sum is 256, above 254,
        // so OnTimer sets 255 and stops the timer.
        m_nAlpha = 64;
        if (exists()) setTimer(kFadeTimer, kFadeStepMs);
    } else {
        m_bFade = false;
        m_nAlpha = 255;
    }
    // 5.
    if (exists()) {
        invalidate();
        update();
    }
}

void CTVDetails::OnTimer(uintptr_t id) {
    if (id == kFadeTimer) {
        invalidate();
        update();
        m_nAlpha += 4;
        if (m_nAlpha > 254) {
            m_nAlpha = 255;
            killTimer(kFadeTimer);
            m_bFade = false;
        }
        return;
    }
    // Other timers end the fade, so a channel found from typed digits below appears at full
    // strength: SetProgram starts a fade when m_bFade is still set.
    m_bFade = false;
    if (id == kTypedTimer) {
        killTimer(kTypedTimer);
        if (m_sTypedNumber.empty()) return;
        const int n = std::atoi(m_sTypedNumber.c_str());
        m_sTypedNumber.clear();
        if (m_pRecord) m_pRecord->m_sTyped.clear();
        CMainFrame* f = Frame();
        const CChannelTransArray* lineup = f ? f->m_pCurChannels : nullptr;
        if (!lineup) return;
        const CChannelTrans* found = nullptr;
        // The entry number goes before the channel number, so the whole line-up is searched for it
        // first. Typing 12 takes the channel with entry 12 even if an earlier one has channel
        // number 12. Entry 0 counts as none and matches nothing.
        for (const auto& c : *lineup)
            if (c->m_Channel.m_nEntry != 0 && c->m_Channel.m_nEntry == n) {
                found = c.get();
                break;
            }
        if (!found)
            for (const auto& c : *lineup)
                if (c->m_Channel.m_nNumber == n) {
                    found = c.get();
                    break;
                }
        if (!found) {
            invalidate();
            return;
        }
        auto rec = std::make_unique<CTVProgRec>();
        rec->m_Channel = found->m_Channel;
        if (const CProgData* p = f->FindProgramAt(found->m_Channel, GuideNow())) rec->m_Prog = *p;
        SetProgram(std::move(rec));
        return;
    }
    // 11 and any other: the window closes.
    killTimer(kCloseTimer);
    DestroyWindow();
}

// The draw list is used by an attached window when the view has an OSD value other than 0 or is in
// exclusive mode. OnPaint and DestroyWindow both ask here, so that they agree on where the picture
// went.
bool CTVDetails::ThroughComposer() const {
    return !m_bDetached && m_pTV && m_pTV->m_pDrawList && (m_pTV->m_nOsdTrans != 0 || m_pTV->m_bExclusive);
}

void CTVDetails::OnPaint() {
    // 1.-2.
    plat::Canvas* out = paintCanvas();
    if (!m_pStyle) return;
    // 3.-4.
    const plat::Rect client = clientRect();
    if (client.isEmpty()) return;
    plat::Image pic(client.width(), client.height());
    // Pixels the panel leaves alone stay 0, the colour key of a layered window, so the video shows
    // through them.
    pic.fill(0);
    _CBasicPanelStyle* panel = m_pStyle.get();
    if (!m_pStyle->m_cellTypes.empty()) {
        size_t at = static_cast<size_t>(std::max(0, m_nProgState));
        if (at >= m_pStyle->m_cellTypes.size()) {
            // A design with fewer looks than states draws the first look.
            if (!m_bStateLogged && m_pTV) {
                m_pTV->LogFault(plat::strprintf("Programme information: the panel has %zu looks, state %d drawn with the first",
                                                m_pStyle->m_cellTypes.size(), m_nProgState));
                m_bStateLogged = true;
            }
            at = 0;
        }
        panel = m_pStyle->m_cellTypes[at].get();
    } else if (!m_bStateLogged && m_pTV) {
        m_pTV->LogFault("Programme information: the panel has no looks; drawn with the panel itself");
        m_bStateLogged = true;
    }
    // 5.
    const bool composer = ThroughComposer();
    // 6.
    CMainFrame* f = Frame();
    CTVView* frameTV = f ? f->m_pTVView.get() : nullptr;
    plat::Window* tvWnd = frameTV ? frameTV->GetWindow() : nullptr;
    if (tvWnd) {
        const plat::Rect r = tvWnd->clientRect();
        // Design sizes scale by the client area of the frame's TV view, not by this window. The
        // scale rectangle is global, so it is cleared after drawing under the same condition; the
        // catch below lets a std::exception still reach that line.
        SetGlobalScaleRect(0, 0, r.width(), r.height());
    }
    {
        plat::Canvas dc(pic);
        // 7.
        try {
            panel->Paint(dc, client, m_pRecord.get(), 0);
            // 8.
            if (!m_pStyle->m_texts.empty() || !m_pStyle->m_images.empty() || !m_pStyle->m_options.empty()) {
                m_pStyle->m_rcItem = client;
                if (f) {
                    const plat::Point o = client.topLeft();
                    f->CalcStyleRects(*m_pStyle, &o, m_pRecord.get(), 0);
                }
                m_pStyle->DrawElements(dc, {}, m_pRecord.get(), 0, nullptr, false);
            }
        } catch (const std::exception& e) {
            if (m_pTV) m_pTV->LogFault(std::string("Programme information: ") + e.what());
        }
    }
    // 9.
    if (tvWnd) ClearGlobalScaleRect();
    ++m_nPaints;
    m_lastPicture = pic;
    m_bLastComposed = composer;
    // 10.-11.
    if (composer) {
        m_nLastAlpha = m_bFade && m_nAlpha < 255 ? m_nAlpha : 255;
        m_pTV->m_pDrawList->Render("EPG", &pic, this, 64);
        return;
    }
    if (!out) return;
    if (m_bFade && m_nAlpha < 255) {
        m_nLastAlpha = m_nAlpha;
        out->alphaBlend(client, pic, pic.rect(), static_cast<uint8_t>(std::clamp(m_nAlpha, 0, 255)));
    } else {
        m_nLastAlpha = 255;
        out->blit(0, 0, client.width(), client.height(), pic, 0, 0);
    }
}

void CTVDetails::OnSize() {
    CMainFrame* f = Frame();
    _CViewPanel* view = f ? f->FindView("_tvview_") : nullptr;
    if (!view) return;
    if (view->m_details.empty()) {
        // A design whose "_tvview_" has no panels: the window keeps its plain shape.
        if (!m_bStateLogged && m_pTV) {
            m_pTV->LogFault("Programme information: \"_tvview_\" has no panels; no rounded shape");
            m_bStateLogged = true;
        }
        return;
    }
    // The rounded shape comes from the first panel of "_tvview_", not from this window's own
    // style. Its corners are evaluated against the client area, so the region has to be made again
    // after a size change.
    _CBasicPanelStyle& first = view->m_details.front();
    if (first.m_nRoundRect != 1) return;
    const plat::Rect rc = clientRect();
    const int cw = first.m_xCorner.Evaluate(view, rc, true, &first);
    const int ch = first.m_yCorner.Evaluate(view, rc, false, &first);
    const plat::Region region = plat::Region::roundRect({0, 0, rc.width(), rc.height()}, cw, ch);
    setRegion(&region);
}

// The order matters: the timers stop, the draw list lets the picture go while the window still
// exists, and the view is given the handle before destroy makes it invalid. False also means there
// was no window.
bool CTVDetails::DestroyWindow() {
    killTimer(kFadeTimer);
    killTimer(kCloseTimer);
    killTimer(kTypedTimer);
    if (ThroughComposer() && exists()) m_pTV->m_pDrawList->Render("EPG", nullptr, this, 0);
    if (m_pTV) m_pTV->RemoveOsdWindow(handle());
    return exists() ? destroy() : false;
}

// --- keys and wheel ---------------------------------------------------------------------

void CTVDetails::Show(std::unique_ptr<CTVProgRec> rec) {
    // Works like SetProgram but leaves alpha and the fade flag as they are, so browsing does not
    // start a new fade.
    m_pRecord = std::move(rec);
    m_nProgState = ComputeState();
    if (exists()) {
        invalidate();
        update();
    }
}

namespace {

const CChannelTrans* GuideChannel(CMainFrame& f, const CChannelData& lineupEntry) {
    const std::string& key = lineupEntry.GuideKey();
    for (const auto& g : f.m_arGuideChannels)
        if (g->m_Channel.m_sId == key) return g.get();
    return nullptr;
}

// The record of a lineup entry with the programme at t (none: no programme).
std::unique_ptr<CTVProgRec> RecordAt(CMainFrame& f, const CChannelData& entry, GuideTime t, bool* found = nullptr) {
    auto rec = std::make_unique<CTVProgRec>();
    rec->m_Channel = entry;
    if (const CChannelTrans* g = GuideChannel(f, entry)) {
        if (!g->m_Channel.m_sDesc.empty()) rec->m_Channel.m_sDesc = g->m_Channel.m_sDesc;
        if (!g->m_Channel.m_sImage.empty()) rec->m_Channel.m_sImage = g->m_Channel.m_sImage;
    }
    const CProgData* p = f.FindProgramAt(entry, t);
    if (p) rec->m_Prog = *p;
    if (found) *found = p != nullptr;
    return rec;
}

}  // namespace

// With channel false it moves to the neighbouring programme on the same channel and stays put when
// there is none. With channel true it changes channel and shows the new one even without a
// programme.
void CTVDetails::Browse(int dir, bool channel) {
    CMainFrame* f = Frame();
    const CChannelTransArray* lineup = f ? f->m_pCurChannels : nullptr;
    if (!f || !lineup || lineup->empty() || !m_pRecord) return;
    const int n = static_cast<int>(lineup->size());
    const int at = m_pRecord->m_Channel.m_sId.empty() ? -1 : lineup->FindChannelByName(m_pRecord->m_Channel.m_sId, -1);
    const CProgData& shown = m_pRecord->m_Prog;
    if (!channel) {
        if (at < 0) return;
        const CChannelData& entry = (*lineup)[static_cast<size_t>(at)]->m_Channel;
        // A step of 60 beyond the edge gets past the boundary time that two programmes can share.
        // A programme from 36000 to 39600 asks for 35940 or 39660.
        const GuideTime t = dir < 0 ? shown.m_start - 60 : shown.m_end + 60;
        bool found = false;
        auto rec = RecordAt(*f, entry, t, &found);
        if (found) Show(std::move(rec));
        return;
    }
    // Wraps at both ends: with 5 channels, -1 becomes 4 and 5 becomes 0. The added n is needed
    // because % keeps the sign of a negative number.
    auto entryAt = [&](int i) -> const CChannelData& { return (*lineup)[static_cast<size_t>((i % n + n) % n)]->m_Channel; };
    int start = at;
    if (at < 0) start = dir > 0 ? -1 : 0;  // not in the lineup: Down takes the first, Up the last
    if (at >= 0 && (shown.m_start == 0 || AirsNow(shown))) {
        // On now: the next channel in that direction with a programme on now.
        if (shown.m_start == 0) {
            Show(RecordAt(*f, entryAt(start + dir), GuideNow()));
            return;
        }
        // k runs up to n, so the search ends at the shown channel itself. The line after the loop
        // is reached when no channel, this one included, has a programme now.
        for (int k = 1; k <= n; ++k) {
            bool found = false;
            auto rec = RecordAt(*f, entryAt(start + k * dir), GuideNow(), &found);
            if (found) {
                Show(std::move(rec));
                return;
            }
        }
        Show(RecordAt(*f, entryAt(start + dir), GuideNow()));
        return;
    }
    // Otherwise the programme in the middle of the shown one on the next channel.
    const GuideTime mid = shown.m_start + ((shown.m_end - shown.m_start) / 60 / 2) * 60;
    Show(RecordAt(*f, entryAt(start + dir), mid));
}

void CTVDetails::OnKeyDown(uint32_t key) {
    killTimer(kFadeTimer);
    if (m_bFade) {
        m_bFade = false;
        m_nAlpha = 255;
    }
    plat::Window* tvWnd = m_pTV ? m_pTV->GetWindow() : nullptr;
    const bool arrowOrEnter = key == plat::VK_LEFT || key == plat::VK_RIGHT || key == plat::VK_UP ||
                              key == plat::VK_DOWN || key == plat::VK_RETURN;
    if (arrowOrEnter) {
        setTimer(kCloseTimer, 10000);
        if (Frame() && Frame()->m_nTVPlayMode == 1) return;
    }
    const bool shift = plat::isKeyDown(plat::VK_SHIFT);
    switch (key) {
    case plat::VK_BACK:
    case plat::VK_ESCAPE:
        if (tvWnd) tvWnd->post(plat::WM_KEYDOWN, key, 0);
        return;
    case plat::VK_RETURN: {
        if (!m_pTV || !m_pRecord || !m_pTV->ConfirmChannelChange()) return;
        CMainFrame* f = Frame();
        const CChannelTransArray* lineup = f ? f->m_pCurChannels : nullptr;
        const int at = lineup && !m_pRecord->m_Channel.m_sId.empty()
                           ? lineup->FindChannelByName(m_pRecord->m_Channel.m_sId, -1)
                           : -1;
        const CProgData& p = m_pRecord->m_Prog;
        // Tunes when the programme is on now or has no times. For a past or coming programme
        // nothing is tuned, but the frame's record below is still set.
        if ((p.m_start == 0 && p.m_end == 0) || AirsNow(p)) {
            const CChannelData* entry = at >= 0 ? &(*lineup)[static_cast<size_t>(at)]->m_Channel : nullptr;
            const int number = m_pRecord->m_Channel.m_nNumber;
            m_pTV->SetChannel(number, entry);
            // The profile is looked up after SetChannel because a switch to another tuner replaces
            // the settings record, and a pointer taken earlier would be dead.
            if (CTuneProfile* prof = m_pTV->m_pSettings ? m_pTV->m_pSettings->GetCurProfile() : nullptr) {
                prof->m_nDefaultChannel = number;
                prof->m_sDefaultChannelID = m_pRecord->m_Channel.m_sId;
            }
            m_nProgState = 2;
            setTimer(kCloseTimer, 10000);
            invalidate();
            update();
        }
        if (f) {
            if (auto cur = m_pTV->GetCurrentProgram()) f->SetSelectedRecord(new CTVProgRec(*cur));
        }
        return;
    }
    case plat::VK_LEFT: Browse(-1, false); return;
    case plat::VK_RIGHT: Browse(1, false); return;
    case plat::VK_UP:
    case plat::VK_DOWN:
        if (shift) {
            if (tvWnd) tvWnd->send(plat::WM_KEYDOWN, key, 0);
            return;
        }
        Browse(key == plat::VK_UP ? -1 : 1, true);
        return;
    default: break;
    }
    const bool digit = (key >= '0' && key <= '9') || (key >= plat::VK_NUMPAD0 && key <= plat::VK_NUMPAD0 + 9);
    if (digit) {
        m_sTypedNumber += static_cast<char>('0' + (key >= plat::VK_NUMPAD0 ? key - plat::VK_NUMPAD0 : key - '0'));
        if (m_pRecord) m_pRecord->m_sTyped = m_sTypedNumber;
        invalidate();
        update();
        // Each digit restarts the wait of 1200 ms. 1 followed by 2 within that time looks up 12;
        // OnTimer then clears the digits.
        setTimer(kTypedTimer, 1200);
        return;
    }
    if (tvWnd) tvWnd->send(plat::WM_KEYDOWN, key, 0);
}

// Going through the key handler makes the wheel change channel like the arrows and restart the
// closing timer. A delta of 0 counts as down.
void CTVDetails::OnMouseWheel(int delta) { OnKeyDown(delta <= 0 ? plat::VK_DOWN : plat::VK_UP); }
