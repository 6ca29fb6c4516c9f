#pragma once
// The engine of player type 2: an instance of the outside Winamp player of its own, started
// minimised under the window class "KeTMPPLay" and driven by its window messages, one file
// at a time; the poll worker watches for the end of the file.
#include <atomic>
#include <string>

#include "MusicEngine.h"

namespace ketmusic {

class CWinampEngine : public CMusicEngine {
public:
    static constexpr const char* kClassName = "KeTMPPLay";
    static constexpr const char* kCommandKey = "Winamp.File\\shell\\open\\command";

    CWinampEngine() : CMusicEngine(0) {}
    ~CWinampEngine() override;

    void Init() override;
    void Close() override;
    void PlayFile(const std::string& sPath) override;
    bool IsPlaying() override { return m_bPlaying; }
    bool IsPaused() override { return PlayState() == 3; }
    void Pause(int nMode) override;
    void Stop(bool bNotify) override;
    int64_t GetPos(int64_t& nTotal) override;
    void SetPos(int64_t nPos) override;
    void Forward() override;
    void Backward() override;
    void SetVolume(int nVolume) override;
    int GetVolume() override;
    void SetMute(bool bMute) override;
    bool IsMute() override;
    // Winamp here has no visualisation window to place.
    void ShowWindow(int, int, int, int) override {}
    bool CheckEventComplete() override;
    void PlayURL(const std::string& sUrl) override { PlayFile(sUrl); }

    plat::WindowHandle WinampWindow() const { return m_hWinamp; }

private:
    class Poll : public CMusicPollWorker {
    public:
        plat::WindowHandle m_hWinamp = 0;

    protected:
        bool StillPlaying() override;
    };

    plat::LResult User(plat::WParam w, plat::LParam l) const;
    // True when Winamp carried the command out.
    bool Command(int nId) const;
    int PlayState() const { return int(User(0, 104)); }
    int ReadVolume() const { return int(User(plat::WParam(-666), 122)); }

    plat::WindowHandle m_hWinamp = 0;
    Poll m_Poll;
    std::atomic<bool> m_bPlaying{false};
    int m_nSavedVolume = 0;
};

// The program part of a registered open command: trimmed and cut before its last blank
// (dropping an argument such as "%1"), quotes kept.
std::string CommandProgramPart(const std::string& sCommand);
constexpr plat::WParam kScMinimize = 0xF020;
// Minimises a player's main window (another process's through WM_SYSCOMMAND).
void MinimiseWindow(plat::WindowHandle h);
// Gives the foreground and the focus back to windows taken before starting a player.
void RestoreForeground(plat::WindowHandle hForeground, plat::WindowHandle hFocus);

} // namespace ketmusic
