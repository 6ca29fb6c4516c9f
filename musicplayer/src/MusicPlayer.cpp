/*
 * Implements the automation object that plays files on one or more output devices. Each device
 * pairs a queue and a current index with its own engine, while one CD engine is shared by them
 * all. PlayFile is the centre: it sets m_bCDMode from the path, keeps the queue in step and starts
 * the engine, and the queue methods start playback through it. The transport calls then follow
 * m_bCDMode to reach either the CD engine or the device engines. Methods answer S_OK even for an
 * unknown device, so a caller can't tell from the result that nothing was done.
 */
#include "MusicPlayer.h"

#include <algorithm>

#include "DShowEngine.h"
#include "FoobarEngine.h"
#include "MusicPlayerApp.h"
#include "WMPEngine.h"
#include "WinampEngine.h"
#include "plat/com/registration.h"
#include "plat/registry/profile.h"

namespace ketmusic {

const char* const kMusicPlayerClsid = "{3BE4FE3A-3292-4753-AA54-708DF8908B89}";
const char* const kMusicPlayerIid = "{E36F33A9-4D1F-4DA5-AB36-A5B3B23F4007}";
const char* const kMusicPlayerLibId = "{4F49DBF5-FA36-4F20-BD06-DA1283E8EC1E}";

// Late-bound callers may hold on to these numbers, so an existing one must keep its method. Number
// 26 appears twice because reading and writing a property share one id.
const plat::DispatchTable& IMusicPlayer::dispatchTable() {
    static const plat::DispatchTable table{
        plat::method<&IMusicPlayer::AddToMsgHost>(1, "AddToMsgHost"),
        plat::method<&IMusicPlayer::RemoveFromMsgHost>(2, "RemoveFromMsgHost"),
        plat::method<&IMusicPlayer::AddToQueue>(3, "AddToQueue"),
        plat::method<&IMusicPlayer::RemoveFromQueue>(4, "RemoveFromQueue"),
        plat::method<&IMusicPlayer::ClearQueue>(5, "ClearQueue"),
        plat::method<&IMusicPlayer::PlayFile>(6, "PlayFile"),
        plat::method<&IMusicPlayer::PlayQueue>(7, "PlayQueue"),
        plat::method<&IMusicPlayer::Pause>(8, "Pause"),
        plat::method<&IMusicPlayer::Stop>(9, "Stop"),
        plat::method<&IMusicPlayer::GetState>(10, "GetState"),
        plat::method<&IMusicPlayer::PlayIndex>(11, "PlayIndex"),
        plat::method<&IMusicPlayer::Forward>(12, "Forward"),
        plat::method<&IMusicPlayer::Backward>(13, "Backward"),
        plat::method<&IMusicPlayer::GetPos>(14, "GetPos"),
        plat::method<&IMusicPlayer::SetPos>(15, "SetPos"),
        plat::method<&IMusicPlayer::CheckEventComplete>(16, "CheckEventComplete"),
        plat::method<&IMusicPlayer::SetFileIndex>(17, "SetFileIndex"),
        plat::method<&IMusicPlayer::GetFileIndex>(18, "GetFileIndex"),
        plat::method<&IMusicPlayer::ShowWindow>(19, "ShowWindow"),
        plat::method<&IMusicPlayer::FullScreen>(20, "FullScreen"),
        plat::method<&IMusicPlayer::SetMute>(21, "SetMute"),
        plat::method<&IMusicPlayer::IsMute>(22, "IsMute"),
        plat::method<&IMusicPlayer::GetVolume>(23, "GetVolume"),
        plat::method<&IMusicPlayer::SetVolume>(24, "SetVolume"),
        plat::method<&IMusicPlayer::GetCount>(25, "GetCount"),
        plat::propGet<&IMusicPlayer::GetIsFullScreen>(26, "IsFullScreen"),
        plat::propPut<&IMusicPlayer::SetIsFullScreen>(26, "IsFullScreen"),
        plat::method<&IMusicPlayer::AddDevice>(27, "AddDevice"),
        plat::method<&IMusicPlayer::GetAttribute>(28, "GetAttribute"),
        plat::method<&IMusicPlayer::GetMediaAttribute>(29, "GetMediaAttribute"),
        plat::method<&IMusicPlayer::PlayURL>(30, "PlayURL"),
        plat::method<&IMusicPlayer::GetNetBitRate>(31, "GetNetBitRate"),
        plat::method<&IMusicPlayer::GetNetBufferState>(32, "GetNetBufferState"),
        plat::method<&IMusicPlayer::GetNetFrameRate>(33, "GetNetFrameRate"),
    };
    return table;
}

namespace {
// The result slot is optional: PlayQueue and PlayIndex call PlayFile with a null one.
void Zero(int16_t* pRet) {
    if (pRet) *pRet = 0;
}
// Compares the whole string with case, so two spellings of one path are two entries. Gives the
// first match, or -1.
int IndexOf(const std::vector<std::string>& queue, const std::string& sFile) {
    const auto it = std::find(queue.begin(), queue.end(), sFile);
    return it == queue.end() ? -1 : int(it - queue.begin());
}
} // namespace

const CMusicPlayerApp& App() {
    static const CMusicPlayerApp theApp;
    return theApp;
}

// Read from the profile on each call, so a changed setting is seen by the next AddDevice while the
// engine built in the constructor stays as it is.
int CMusicPlayer::ReadPlayerType() { return App().GetProfileInt("Music", "PlayerType", 0); }

// Type 0 alone uses the device index and output name; the other engines are built without them.
// Any unknown number, a negative one included, ends at the default.
std::unique_ptr<CMusicEngine> CMusicPlayer::CreateEngine(int nPlayerType, int nDevice, const std::string& sOutput) {
    switch (nPlayerType) {
    case 0: return std::make_unique<CDShowEngine>(nDevice, sOutput);
    case 1: return std::make_unique<CWMPEngine>();
    case 2: return std::make_unique<CWinampEngine>();
    default: return std::make_unique<CFoobarEngine>();
    }
}

// Device 0 exists from here until destruction, which is why ShowWindow, FullScreen and AddDevice
// index it without a test. Its name stays empty so that the first AddDevice can claim it.
CMusicPlayer::CMusicPlayer() {
    auto device = std::make_unique<CMusicDevice>();
    device->m_pEngine = CreateEngine(ReadPlayerType(), 0, "");
    m_CDEngine.SetPlayer(this);
    device->m_pEngine->Init();
    m_Devices.push_back(std::move(device));
}

// Each engine is closed before it is destroyed, while the player and its CD engine still exist.
CMusicPlayer::~CMusicPlayer() {
    for (auto& d : m_Devices) {
        d->m_pEngine->Close();
        d->m_pEngine.reset();
    }
    m_Devices.clear();
    m_CDEngine.Close();
}

CMusicDevice* CMusicPlayer::Device(int nDevice) { return Valid(nDevice) ? m_Devices[size_t(nDevice)].get() : nullptr; }

const std::vector<std::string>& CMusicPlayer::Queue(int nDevice) const {
    // A static empty list, so that the returned reference stays valid for an unknown device too.
    static const std::vector<std::string> none;
    return Valid(nDevice) ? m_Devices[size_t(nDevice)]->m_Queue : none;
}

void CMusicPlayer::SetCurrentIndex(int nDevice, int nIndex) {
    if (Valid(nDevice)) m_Devices[size_t(nDevice)]->m_nCurrent = nIndex;
}

// Turns a device argument into a list: -1 gives all devices, a valid index gives one, and anything
// else gives an empty list, so that the callers' loops do nothing. The pointers are borrowed from
// m_Devices.
std::vector<CMusicDevice*> CMusicPlayer::Targets(int32_t lDevice) {
    std::vector<CMusicDevice*> out;
    if (lDevice == -1)
        for (auto& d : m_Devices) out.push_back(d.get());
    else if (Valid(lDevice))
        out.push_back(m_Devices[size_t(lDevice)].get());
    return out;
}

// In CD mode the device index is not looked at, so even an unknown one gets the CD engine.
// Otherwise an unknown index gives null, which callers must test.
CMusicEngine* CMusicPlayer::EngineFor(int32_t lDevice) {
    if (m_bCDMode) return &m_CDEngine;
    return Valid(lDevice) ? m_Devices[size_t(lDevice)]->m_pEngine.get() : nullptr;
}

// Relies on m_bCDMode having been set for this very file, as PlayFile does before calling it.
void CMusicPlayer::PlayOn(CMusicDevice& device, const std::string& sFile) {
    if (m_bCDMode) m_CDEngine.PlayFile(sFile);
    else device.m_pEngine->PlayFile(sFile);
}

// Reaches the engines that exist now; AddDevice copies the same window and message to a later one.
plat::HResult CMusicPlayer::AddToMsgHost(int32_t lWnd, int32_t lMsg, int16_t* pRet) {
    for (auto& d : m_Devices) d->m_pEngine->SetMsgHost(lWnd, plat::MessageId(lMsg));
    m_CDEngine.SetMsgHost(lWnd, plat::MessageId(lMsg));
    Zero(pRet);
    return plat::S_OK;
}

// The window argument is ignored: whichever host asks, notification ends for all engines, since a
// zero window makes the base PostNotify return at once.
plat::HResult CMusicPlayer::RemoveFromMsgHost(int32_t, int16_t* pRet) {
    for (auto& d : m_Devices) d->m_pEngine->SetMsgHost(0, 0);
    m_CDEngine.SetMsgHost(0, 0);
    Zero(pRet);
    return plat::S_OK;
}

plat::HResult CMusicPlayer::AddToQueue(int32_t lDevice, std::string sFile, int16_t* pRet) {
    Zero(pRet);
    if (lDevice != -1) {
        CMusicDevice* d = Device(lDevice);
        // A path already queued on this device is not added a second time; lookups by path depend
        // on finding one entry.
        if (!d || IndexOf(d->m_Queue, sFile) >= 0) return plat::S_OK;
        d->m_Queue.push_back(sFile);
        // The device's engine can't play a CD track, so it is not told of one; the track stands in
        // the queue here alone.
        if (!IsCDTrackPath(sFile)) d->m_pEngine->OnQueueAdd(sFile);
        return plat::S_OK;
    }
    for (auto& d : m_Devices) {
        if (IndexOf(d->m_Queue, sFile) >= 0) break;
        d->m_Queue.push_back(sFile);
        d->m_pEngine->OnQueueAdd(sFile);
    }
    return plat::S_OK;
}

// Removing the current entry moves playback to its successor, or to the new last entry if it was
// at the end. With [a, b, c] and current 1, removing b leaves [a, c] and plays c; with current 2,
// removing c leaves [a, b] and plays b. Removing another entry leaves playback alone.
void CMusicPlayer::RemoveFrom(CMusicDevice& device, int nDevice, const std::string& sFile) {
    device.m_pEngine->OnQueueRemove(sFile);
    const int p = IndexOf(device.m_Queue, sFile);
    if (p >= 0) {
        device.m_Queue.erase(device.m_Queue.begin() + p);
        if (p == device.m_nCurrent && !device.m_Queue.empty()) {
            // The removed file tells which engine has to be stopped. PlayFile below sets the mode
            // again for the next file and looks up its index.
            m_bCDMode = IsCDTrackPath(sFile);
            if (m_bCDMode) m_CDEngine.Stop(true);
            else device.m_pEngine->Stop(true);
            int next = p;
            // The erase has already shortened the queue, so p may now lie one past its end.
            if (next >= int(device.m_Queue.size())) --next;
            if (next >= 0) {
                int16_t r = 0;
                PlayFile(nDevice, device.m_Queue[size_t(next)], &r);
            }
        }
    }
    if (device.m_Queue.empty()) device.m_pEngine->OnQueueEmpty();
}

plat::HResult CMusicPlayer::RemoveFromQueue(int32_t lDevice, std::string sFile, int16_t* pRet) {
    Zero(pRet);
    if (lDevice == -1) {
        for (size_t i = 0; i < m_Devices.size(); ++i) RemoveFrom(*m_Devices[i], int(i), sFile);
    } else if (CMusicDevice* d = Device(lDevice)) {
        RemoveFrom(*d, lDevice, sFile);
    }
    return plat::S_OK;
}

// While a device's engine plays, its current file survives as the sole entry: [a, b, c] with b
// playing becomes [b] with current 0. An idle device ends with an empty queue and current -1.
plat::HResult CMusicPlayer::ClearQueue(int32_t lDevice, int16_t* pRet) {
    Zero(pRet);
    for (CMusicDevice* d : Targets(lDevice)) {
        // A copy, because clearing the queue destroys the entry it comes from.
        std::string keep;
        const bool valid = d->m_nCurrent >= 0 && d->m_nCurrent < int(d->m_Queue.size());
        if ((d->m_pEngine->IsPlaying() || m_CDEngine.IsPlaying()) && valid) keep = d->m_Queue[size_t(d->m_nCurrent)];
        d->m_Queue.clear();
        d->m_pEngine->OnQueueEmpty();
        if (d->m_pEngine->IsPlaying()) {
            d->m_pEngine->OnQueueAdd(keep);
            d->m_Queue.push_back(keep);
            d->m_nCurrent = 0;
        } else {
            d->m_nCurrent = -1;
        }
    }
    return plat::S_OK;
}

// Plays a file whether or not it is queued. On one device with [a, b], playing a just sets current
// to 0, while playing c appends it and sets current to 2. An unknown device is turned away before
// the CD mode or a queue is touched.
plat::HResult CMusicPlayer::PlayFile(int32_t lDevice, std::string sFile, int16_t* pRet) {
    Zero(pRet);
    if (lDevice != -1 && !Valid(lDevice)) return plat::S_OK;
    // The old mode is kept for comparison: when the file is of the other kind, the engine being
    // left must be stopped, or both would sound together. Within one kind, no stop is sent from
    // here.
    const bool wasCD = m_bCDMode;
    m_bCDMode = IsCDTrackPath(sFile);
    if (m_bCDMode != wasCD) {
        if (wasCD) m_CDEngine.Stop(true);
        else
            for (CMusicDevice* d : Targets(lDevice)) d->m_pEngine->Stop(true);
    }
    if (lDevice != -1) {
        CMusicDevice& d = *m_Devices[size_t(lDevice)];
        const int p = IndexOf(d.m_Queue, sFile);
        if (p >= 0) {
            d.m_nCurrent = p;
        } else {
            if (!m_bCDMode) d.m_pEngine->OnQueueAdd(sFile);
            d.m_Queue.push_back(sFile);
            d.m_nCurrent = int(d.m_Queue.size()) - 1;
        }
        PlayOn(d, sFile);
        return plat::S_OK;
    }
    for (auto& d : m_Devices) {
        const int p = IndexOf(d->m_Queue, sFile);
        if (p >= 0) {
            d->m_nCurrent = p;
            PlayOn(*d, sFile);
            return plat::S_OK;
        }
        if (!m_bCDMode) d->m_pEngine->OnQueueAdd(sFile);
        d->m_Queue.push_back(sFile);
        d->m_nCurrent = int(d->m_Queue.size()) - 1;
    }
    // The CD engine is shared, so it gets the track once, however many devices have queued it.
    if (m_bCDMode) m_CDEngine.PlayFile(sFile);
    else
        for (auto& d : m_Devices) d->m_pEngine->PlayFile(sFile);
    return plat::S_OK;
}

// Starts each idle device at the front of its queue and passes over those that are playing or have
// nothing queued.
plat::HResult CMusicPlayer::PlayQueue(int32_t lDevice, int16_t* pRet) {
    Zero(pRet);
    // -1 becomes the range of all devices and a single index a range of one. With three devices,
    // -1 runs from 0 to 2, while 5 fails Valid before the first pass.
    const int32_t first = lDevice == -1 ? 0 : lDevice;
    const int32_t last = lDevice == -1 ? int32_t(m_Devices.size()) - 1 : lDevice;
    for (int32_t i = first; i <= last && Valid(i); ++i) {
        CMusicDevice& d = *m_Devices[size_t(i)];
        if (d.m_pEngine->IsPlaying() || d.m_Queue.empty()) continue;
        d.m_nCurrent = 0;
        PlayFile(i, d.m_Queue[0], nullptr);
    }
    return plat::S_OK;
}

plat::HResult CMusicPlayer::Pause(int32_t lDevice, int16_t* pRet) {
    Zero(pRet);
    if (m_bCDMode) m_CDEngine.Pause(kPauseToggle);
    else
        for (CMusicDevice* d : Targets(lDevice)) d->m_pEngine->Pause(kPauseToggle);
    return plat::S_OK;
}

// Leaves the queue, the current index and m_bCDMode as they are, so a later GetState still asks
// the engine that was stopped.
plat::HResult CMusicPlayer::Stop(int32_t lDevice, int16_t* pRet) {
    Zero(pRet);
    if (m_bCDMode) m_CDEngine.Stop(false);
    else
        for (CMusicDevice* d : Targets(lDevice)) d->m_pEngine->Stop(false);
    return plat::S_OK;
}

plat::HResult CMusicPlayer::GetState(int32_t lDevice, int32_t* lpState, int32_t* lpIndex, int16_t* pRet) {
    Zero(pRet);
    CMusicEngine* e = EngineFor(lDevice);
    if (!e || (!Valid(lDevice) && !m_bCDMode)) return plat::S_OK;
    // Paused is tested first, so an engine that also reports playing while paused gives 2. The
    // values match kNotifyPlaying, kNotifyPaused and kNotifyStopped.
    if (lpState) *lpState = e->IsPaused() ? 2 : e->IsPlaying() ? 1 : 3;
    if (lpIndex) {
        int index = e->GetCurrentIndex();
        // -1 is the base engine's answer when it keeps no index of its own; the index of the
        // device's queue then stands in.
        if (index == -1 && Valid(lDevice)) index = m_Devices[size_t(lDevice)]->m_nCurrent;
        *lpIndex = index;
    }
    return plat::S_OK;
}

plat::HResult CMusicPlayer::PlayIndex(int32_t lDevice, int32_t lIndex, int16_t* pRet) {
    Zero(pRet);
    const int32_t first = lDevice == -1 ? 0 : lDevice;
    const int32_t last = lDevice == -1 ? int32_t(m_Devices.size()) - 1 : lDevice;
    for (int32_t i = first; i <= last && Valid(i); ++i) {
        CMusicDevice& d = *m_Devices[size_t(i)];
        // Checked for each device because queues differ in length: index 3 with queues of 5 and 2
        // entries plays on the first device and skips the second.
        if (lIndex < 0 || lIndex >= int32_t(d.m_Queue.size())) continue;
        d.m_nCurrent = lIndex;
        PlayFile(i, d.m_Queue[size_t(lIndex)], nullptr);
    }
    return plat::S_OK;
}

// The unnamed argument has no effect; how far to step is left to the engine, here and in Backward.
plat::HResult CMusicPlayer::Forward(int32_t lDevice, int32_t, int16_t* pRet) {
    Zero(pRet);
    if (m_bCDMode) m_CDEngine.Forward();
    else
        for (CMusicDevice* d : Targets(lDevice)) d->m_pEngine->Forward();
    return plat::S_OK;
}

plat::HResult CMusicPlayer::Backward(int32_t lDevice, int32_t, int16_t* pRet) {
    Zero(pRet);
    if (m_bCDMode) m_CDEngine.Backward();
    else
        for (CMusicDevice* d : Targets(lDevice)) d->m_pEngine->Backward();
    return plat::S_OK;
}

plat::HResult CMusicPlayer::GetPos(int32_t lDevice, int64_t* lpPos, int64_t* lpTotal, int16_t* pRet) {
    Zero(pRet);
    if (CMusicEngine* e = EngineFor(lDevice)) {
        // Preloaded with the caller's value, so an engine that does not set the length hands it
        // back unchanged. Both numbers are in 100 ns units: one second is 10,000,000.
        int64_t total = lpTotal ? *lpTotal : 0;
        const int64_t pos = e->GetPos(total);
        if (lpPos) *lpPos = pos;
        if (lpTotal) *lpTotal = total;
    }
    return plat::S_OK;
}

plat::HResult CMusicPlayer::SetPos(int32_t lDevice, int64_t lPos, int16_t* pRet) {
    Zero(pRet);
    if (CMusicEngine* e = EngineFor(lDevice)) e->SetPos(lPos);
    return plat::S_OK;
}

// Answers in the automation layer's booleans, -1 for true and 0 for false, as IsMute and
// GetIsFullScreen do. Without an engine the caller's variable keeps its value.
plat::HResult CMusicPlayer::CheckEventComplete(int32_t lDevice, int32_t* lpDone, int16_t* pRet) {
    Zero(pRet);
    if (CMusicEngine* e = EngineFor(lDevice))
        if (lpDone) *lpDone = e->CheckEventComplete() ? -1 : 0;
    return plat::S_OK;
}

// The target index counts in the queue without the moved entry: moving a to 2 in [a, b, c] first
// leaves [b, c] and then gives [b, c, a].
plat::HResult CMusicPlayer::SetFileIndex(int32_t lDevice, std::string sFile, int32_t lIndex, int16_t* pRet) {
    Zero(pRet);
    for (CMusicDevice* d : Targets(lDevice)) {
        const int p = IndexOf(d->m_Queue, sFile);
        // A negative position is no place in the queue: the entry stays where it is.
        if (p >= 0 && lIndex >= 0) {
            d->m_Queue.erase(d->m_Queue.begin() + p);
            // Inserting past the end is undefined for a vector, so the gap is first filled with
            // empty entries: moving a to 4 in [a, b, c] gives [b, c, "", "", a].
            if (size_t(lIndex) > d->m_Queue.size()) d->m_Queue.resize(size_t(lIndex));
            d->m_Queue.insert(d->m_Queue.begin() + lIndex, sFile);
            if (d->m_nCurrent == p) d->m_nCurrent = lIndex;
        }
        d->m_pEngine->MoveFile(sFile, lIndex);
    }
    return plat::S_OK;
}

// Gives -1 for a file that is not queued; for an unknown device the caller's variable is left
// untouched.
plat::HResult CMusicPlayer::GetFileIndex(int32_t lDevice, std::string sFile, int32_t* lpIndex, int16_t* pRet) {
    Zero(pRet);
    if (CMusicDevice* d = Device(lDevice))
        if (lpIndex) *lpIndex = IndexOf(d->m_Queue, sFile);
    return plat::S_OK;
}

plat::HResult CMusicPlayer::ShowWindow(int32_t x, int32_t y, int32_t w, int32_t h, int16_t* pRet) {
    Zero(pRet);
    m_Devices[0]->m_pEngine->ShowWindow(x, y, w, h);
    return plat::S_OK;
}

plat::HResult CMusicPlayer::FullScreen(int16_t* pRet) {
    Zero(pRet);
    CMusicEngine& e = *m_Devices[0]->m_pEngine;
    // An engine that is not playing is not asked to go full screen.
    if (e.IsPlaying()) e.FullScreen();
    return plat::S_OK;
}

// Goes to the device's own engine even in CD mode, as do the other mute and volume calls.
plat::HResult CMusicPlayer::SetMute(int32_t lDevice, int32_t bSet, int16_t* pRet) {
    Zero(pRet);
    if (CMusicDevice* d = Device(lDevice)) d->m_pEngine->SetMute(bSet != 0);
    return plat::S_OK;
}

plat::HResult CMusicPlayer::IsMute(int32_t lDevice, int32_t* lpMute, int16_t* pRet) {
    Zero(pRet);
    if (CMusicDevice* d = Device(lDevice))
        if (lpMute) *lpMute = d->m_pEngine->IsMute() ? -1 : 0;
    return plat::S_OK;
}

plat::HResult CMusicPlayer::GetVolume(int32_t lDevice, int32_t* lpVal, int16_t* pRet) {
    Zero(pRet);
    if (CMusicDevice* d = Device(lDevice))
        if (lpVal) *lpVal = d->m_pEngine->GetVolume();
    return plat::S_OK;
}

plat::HResult CMusicPlayer::SetVolume(int32_t lDevice, int32_t lVal, int16_t* pRet) {
    Zero(pRet);
    if (CMusicDevice* d = Device(lDevice)) d->m_pEngine->SetVolume(lVal);
    return plat::S_OK;
}

plat::HResult CMusicPlayer::GetCount(int32_t lDevice, int32_t* lpVal, int16_t* pRet) {
    Zero(pRet);
    if (CMusicDevice* d = Device(lDevice))
        if (lpVal) *lpVal = int32_t(d->m_Queue.size());
    return plat::S_OK;
}

plat::HResult CMusicPlayer::GetIsFullScreen(int32_t* pVal) {
    if (pVal) *pVal = m_Devices[0]->m_pEngine->IsFullScreen() ? -1 : 0;
    return plat::S_OK;
}

// Writing the property succeeds without effect; FullScreen is the call that reaches the engine.
plat::HResult CMusicPlayer::SetIsFullScreen(int32_t) { return plat::S_OK; }

// The first name goes to the device made by the constructor, and later names add devices.
// AddDevice("A") names device 0, AddDevice("B") creates device 1, and a second "B" changes
// nothing.
plat::HResult CMusicPlayer::AddDevice(std::string sDeviceName, int16_t* pRet) {
    Zero(pRet);
    const int type = ReadPlayerType();
    if (m_Devices.size() == 1 && m_Devices[0]->m_sName.empty()) {
        m_Devices[0]->m_sName = sDeviceName;
        if (type == 0)
            if (auto* ds = dynamic_cast<CDShowEngine*>(m_Devices[0]->m_pEngine.get())) ds->SetOutputName(sDeviceName);
        return plat::S_OK;
    }
    for (auto& d : m_Devices)
        if (d->m_sName == sDeviceName) return plat::S_OK;
    // The outside players serve one device only.
    if (type != 0) return plat::S_OK;
    auto device = std::make_unique<CMusicDevice>();
    device->m_sName = sDeviceName;
    // The size before the push is the position the device will take, so the index in its
    // notifications matches the one callers use.
    device->m_pEngine = std::make_unique<CDShowEngine>(int(m_Devices.size()), sDeviceName);
    device->m_pEngine->Init();
    const CMusicEngine& first = *m_Devices[0]->m_pEngine;
    // AddToMsgHost reached the devices of its time, so the new engine takes the host from device
    // 0; without this it would post nothing until the next registration.
    device->m_pEngine->SetMsgHost(first.MsgWindow(), first.MsgId());
    m_Devices.push_back(std::move(device));
    return plat::S_OK;
}

plat::HResult CMusicPlayer::GetAttribute(int32_t lDevice, std::string sName, std::string* pVal) {
    if (CMusicDevice* d = Device(lDevice))
        if (pVal) *pVal = d->m_pEngine->GetAttribute(sName);
    return plat::S_OK;
}

plat::HResult CMusicPlayer::GetMediaAttribute(int32_t lIndex, std::string sName, std::string* pVal) {
    // The index is taken as a device index, not as a place in the queue.
    return GetAttribute(lIndex, std::move(sName), pVal);
}

// Leaves the queue, the current index and the CD mode untouched, unlike PlayFile.
plat::HResult CMusicPlayer::PlayURL(int32_t lDevice, std::string sFile, int16_t* pRet) {
    Zero(pRet);
    if (CMusicDevice* d = Device(lDevice)) d->m_pEngine->PlayURL(sFile);
    return plat::S_OK;
}

// The engine answers in long, which may be wider than the 32-bit result, hence the cast here and
// in the two getters below.
plat::HResult CMusicPlayer::GetNetBitRate(int32_t lDevice, int32_t* pVal) {
    if (CMusicDevice* d = Device(lDevice))
        if (pVal) *pVal = int32_t(d->m_pEngine->GetNetBitRate());
    return plat::S_OK;
}

plat::HResult CMusicPlayer::GetNetBufferState(int32_t lDevice, int32_t* pVal) {
    if (CMusicDevice* d = Device(lDevice))
        if (pVal) *pVal = int32_t(d->m_pEngine->GetNetBufferState());
    return plat::S_OK;
}

plat::HResult CMusicPlayer::GetNetFrameRate(int32_t lDevice, int32_t* pVal) {
    if (CMusicDevice* d = Device(lDevice))
        if (pVal) *pVal = int32_t(d->m_pEngine->GetNetFrameRate());
    return plat::S_OK;
}

plat::DispatchRef CreateMusicPlayer() { return plat::makeObject<CMusicPlayer>(); }

const plat::ModuleInfo& MusicPlayerModuleInfo() {
    // Built once, on the first call, so the returned reference stays good for as long as the
    // module is loaded.
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        plat::ClassInfo c;
        c.clsid = kMusicPlayerClsid;
        c.progId = "KetMusicPlayer.Ctrl";
        c.description = "MusicPlayer";
        c.typeLib = kMusicPlayerLibId;
        c.create = &CreateMusicPlayer;
        m.classes.push_back(c);
        plat::TypeLibInfo t;
        t.libId = kMusicPlayerLibId;
        t.version = "1.0";
        t.helpString = "KetMusicPlayer";
        m.typeLib = t;
        return m;
    }();
    return info;
}

} // namespace ketmusic
