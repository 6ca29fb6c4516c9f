/*
 * Declares the automation interface and the object behind it. A caller names an output by a
 * zero-based device number, which is a position in m_Devices; each device owns its queue and
 * engine, while the CD engine and the CD-mode flag belong to the player as a whole. Private
 * helpers turn the number into what a call works on: Valid tests it, Targets gives the devices it
 * stands for and EngineFor the engine. Answers come back through out-pointers, beside the HResult
 * that reports the call itself.
 */
#pragma once
// KetMusicPlayer.Ctrl: the music player object the shell drives by dispatch id. It keeps
// the output devices, each with its queue, current index and engine, and one CD audio
// engine that takes over while the file to play is an audio CD track.
#include <memory>
#include <string>
#include <vector>

#include "CDAudioEngine.h"
#include "MusicEngine.h"
#include "plat/com/binding.h"

namespace ketmusic {

// A const at namespace scope is private to its source file unless it is declared extern; with
// extern, all includers share one definition of each id.
extern const char* const kMusicPlayerClsid;
extern const char* const kMusicPlayerIid;
extern const char* const kMusicPlayerLibId;

// The dispatch interface (ids 1 to 33). Results of short members are always 0.
class IMusicPlayer : public plat::Dispatch {
public:
    virtual plat::HResult AddToMsgHost(int32_t lWnd, int32_t lMsg, int16_t* pRet) = 0;
    virtual plat::HResult RemoveFromMsgHost(int32_t lWnd, int16_t* pRet) = 0;
    // Strings arrive by value, so an implementation owns its copy and may alter or move it without
    // touching the caller's.
    virtual plat::HResult AddToQueue(int32_t lDevice, std::string sFile, int16_t* pRet) = 0;
    virtual plat::HResult RemoveFromQueue(int32_t lDevice, std::string sFile, int16_t* pRet) = 0;
    virtual plat::HResult ClearQueue(int32_t lDevice, int16_t* pRet) = 0;
    virtual plat::HResult PlayFile(int32_t lDevice, std::string sFile, int16_t* pRet) = 0;
    virtual plat::HResult PlayQueue(int32_t lDevice, int16_t* pRet) = 0;
    virtual plat::HResult Pause(int32_t lDevice, int16_t* pRet) = 0;
    virtual plat::HResult Stop(int32_t lDevice, int16_t* pRet) = 0;
    virtual plat::HResult GetState(int32_t lDevice, int32_t* lpState, int32_t* lpIndex, int16_t* pRet) = 0;
    virtual plat::HResult PlayIndex(int32_t lDevice, int32_t lIndex, int16_t* pRet) = 0;
    virtual plat::HResult Forward(int32_t lDevice, int32_t lData, int16_t* pRet) = 0;
    virtual plat::HResult Backward(int32_t lDevice, int32_t lData, int16_t* pRet) = 0;
    // The control and Winamp engines count 10,000,000 units to the second, which is why positions
    // are 64-bit: a signed 32-bit value would overflow after about 214 seconds.
    virtual plat::HResult GetPos(int32_t lDevice, int64_t* lpPos, int64_t* lpTotal, int16_t* pRet) = 0;
    virtual plat::HResult SetPos(int32_t lDevice, int64_t lPos, int16_t* pRet) = 0;
    virtual plat::HResult CheckEventComplete(int32_t lDevice, int32_t* lpDone, int16_t* pRet) = 0;
    virtual plat::HResult SetFileIndex(int32_t lDevice, std::string sFile, int32_t lIndex, int16_t* pRet) = 0;
    virtual plat::HResult GetFileIndex(int32_t lDevice, std::string sFile, int32_t* lpIndex, int16_t* pRet) = 0;
    virtual plat::HResult ShowWindow(int32_t x, int32_t y, int32_t w, int32_t h, int16_t* pRet) = 0;
    virtual plat::HResult FullScreen(int16_t* pRet) = 0;
    virtual plat::HResult SetMute(int32_t lDevice, int32_t bSet, int16_t* pRet) = 0;
    virtual plat::HResult IsMute(int32_t lDevice, int32_t* lpMute, int16_t* pRet) = 0;
    virtual plat::HResult GetVolume(int32_t lDevice, int32_t* lpVal, int16_t* pRet) = 0;
    virtual plat::HResult SetVolume(int32_t lDevice, int32_t lVal, int16_t* pRet) = 0;
    virtual plat::HResult GetCount(int32_t lDevice, int32_t* lpVal, int16_t* pRet) = 0;
    // The getter and setter are two halves of one property. With one id shared between them, the
    // 34 members here fit the 33 ids. Neither takes a device number or a pRet.
    virtual plat::HResult GetIsFullScreen(int32_t* pVal) = 0;
    virtual plat::HResult SetIsFullScreen(int32_t bVal) = 0;
    virtual plat::HResult AddDevice(std::string sDeviceName, int16_t* pRet) = 0;
    virtual plat::HResult GetAttribute(int32_t lDevice, std::string sName, std::string* pVal) = 0;
    virtual plat::HResult GetMediaAttribute(int32_t lIndex, std::string sName, std::string* pVal) = 0;
    virtual plat::HResult PlayURL(int32_t lDevice, std::string sFile, int16_t* pRet) = 0;
    // The engines return these three network values as long, which is 32 bits on Windows and so
    // fits the out-value.
    virtual plat::HResult GetNetBitRate(int32_t lDevice, int32_t* pVal) = 0;
    virtual plat::HResult GetNetBufferState(int32_t lDevice, int32_t* pVal) = 0;
    virtual plat::HResult GetNetFrameRate(int32_t lDevice, int32_t* pVal) = 0;

    // Static, because the table describes the interface and not an object. Callers bind by id, so
    // a member that is moved or added must leave the existing ids as they are.
    static const plat::DispatchTable& dispatchTable();
};

// One output with everything that belongs to it. The unique_ptr makes the struct movable but not
// copyable, and deleting a device deletes its engine.
struct CMusicDevice {
    std::vector<std::string> m_Queue;
    std::string m_sName;
    std::unique_ptr<CMusicEngine> m_pEngine;
    // Zero-based index into m_Queue. The starting value -1 lies outside any queue, so it cannot be
    // mistaken for the first entry.
    int m_nCurrent = -1;
};

class CMusicPlayer : public plat::AutoObject<CMusicPlayer, IMusicPlayer> {
public:
    CMusicPlayer();
    ~CMusicPlayer() override;

    plat::HResult AddToMsgHost(int32_t lWnd, int32_t lMsg, int16_t* pRet) override;
    plat::HResult RemoveFromMsgHost(int32_t lWnd, int16_t* pRet) override;
    plat::HResult AddToQueue(int32_t lDevice, std::string sFile, int16_t* pRet) override;
    plat::HResult RemoveFromQueue(int32_t lDevice, std::string sFile, int16_t* pRet) override;
    plat::HResult ClearQueue(int32_t lDevice, int16_t* pRet) override;
    plat::HResult PlayFile(int32_t lDevice, std::string sFile, int16_t* pRet) override;
    plat::HResult PlayQueue(int32_t lDevice, int16_t* pRet) override;
    plat::HResult Pause(int32_t lDevice, int16_t* pRet) override;
    plat::HResult Stop(int32_t lDevice, int16_t* pRet) override;
    plat::HResult GetState(int32_t lDevice, int32_t* lpState, int32_t* lpIndex, int16_t* pRet) override;
    plat::HResult PlayIndex(int32_t lDevice, int32_t lIndex, int16_t* pRet) override;
    plat::HResult Forward(int32_t lDevice, int32_t lData, int16_t* pRet) override;
    plat::HResult Backward(int32_t lDevice, int32_t lData, int16_t* pRet) override;
    plat::HResult GetPos(int32_t lDevice, int64_t* lpPos, int64_t* lpTotal, int16_t* pRet) override;
    plat::HResult SetPos(int32_t lDevice, int64_t lPos, int16_t* pRet) override;
    plat::HResult CheckEventComplete(int32_t lDevice, int32_t* lpDone, int16_t* pRet) override;
    plat::HResult SetFileIndex(int32_t lDevice, std::string sFile, int32_t lIndex, int16_t* pRet) override;
    plat::HResult GetFileIndex(int32_t lDevice, std::string sFile, int32_t* lpIndex, int16_t* pRet) override;
    plat::HResult ShowWindow(int32_t x, int32_t y, int32_t w, int32_t h, int16_t* pRet) override;
    plat::HResult FullScreen(int16_t* pRet) override;
    plat::HResult SetMute(int32_t lDevice, int32_t bSet, int16_t* pRet) override;
    plat::HResult IsMute(int32_t lDevice, int32_t* lpMute, int16_t* pRet) override;
    plat::HResult GetVolume(int32_t lDevice, int32_t* lpVal, int16_t* pRet) override;
    plat::HResult SetVolume(int32_t lDevice, int32_t lVal, int16_t* pRet) override;
    plat::HResult GetCount(int32_t lDevice, int32_t* lpVal, int16_t* pRet) override;
    plat::HResult GetIsFullScreen(int32_t* pVal) override;
    plat::HResult SetIsFullScreen(int32_t bVal) override;
    plat::HResult AddDevice(std::string sDeviceName, int16_t* pRet) override;
    plat::HResult GetAttribute(int32_t lDevice, std::string sName, std::string* pVal) override;
    plat::HResult GetMediaAttribute(int32_t lIndex, std::string sName, std::string* pVal) override;
    plat::HResult PlayURL(int32_t lDevice, std::string sFile, int16_t* pRet) override;
    plat::HResult GetNetBitRate(int32_t lDevice, int32_t* pVal) override;
    plat::HResult GetNetBufferState(int32_t lDevice, int32_t* pVal) override;
    plat::HResult GetNetFrameRate(int32_t lDevice, int32_t* pVal) override;

    // For the CD engine's run-on and for tests.
    const std::vector<std::string>& Queue(int nDevice) const;
    // Lets the CD engine move a device's index when it runs on to another track by itself.
    void SetCurrentIndex(int nDevice, int nIndex);
    int DeviceCount() const { return int(m_Devices.size()); }
    // The pointer is borrowed: the device stays owned by m_Devices and must not be deleted by the
    // caller.
    CMusicDevice* Device(int nDevice);
    CCDAudioEngine& CDEngine() { return m_CDEngine; }
    bool IsCDMode() const { return m_bCDMode; }

private:
    static int ReadPlayerType();
    // The caller receives ownership, in the same form in which CMusicDevice::m_pEngine keeps it.
    static std::unique_ptr<CMusicEngine> CreateEngine(int nPlayerType, int nDevice, const std::string& sOutput);
    // Testing the lower bound first keeps negative numbers out. With two devices 0 and 1 pass,
    // while 2 and -1 fail; with no devices every number fails. As -1 fails, a member that accepts
    // it for "all" has to go through Targets instead.
    bool Valid(int32_t lDevice) const { return lDevice >= 0 && lDevice < int32_t(m_Devices.size()); }
    // The devices an "all" member visits: every device for -1, else the one named.
    std::vector<CMusicDevice*> Targets(int32_t lDevice);
    // The engine answering a member that goes to the CD engine in CD mode.
    CMusicEngine* EngineFor(int32_t lDevice);
    void PlayOn(CMusicDevice& device, const std::string& sFile);
    // The number is passed beside the device because CMusicDevice does not store its own position.
    void RemoveFrom(CMusicDevice& device, int nDevice, const std::string& sFile);

    // Held by pointer so that a device keeps its address when the vector grows; raw pointers from
    // Device and Targets then stay valid after a device is added. The position is the device
    // number, so erasing an entry would renumber those behind it.
    std::vector<std::unique_ptr<CMusicDevice>> m_Devices;
    // Members are destroyed in reverse order, so this engine goes before the devices and their
    // queues do.
    CCDAudioEngine m_CDEngine;
    // One flag for the whole player, not one per device.
    bool m_bCDMode = false;
};

plat::DispatchRef CreateMusicPlayer();
const plat::ModuleInfo& MusicPlayerModuleInfo();

} // namespace ketmusic
