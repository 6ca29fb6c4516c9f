#pragma once
// The settings sheet of one tuner, opened from the TV Cards page: the page set for the
// tuner's kind, each page reading the tuner's record (and its running TV control) from
// the TV Cards page when it is made and writing it back when the sheet is closed with OK.
#include <memory>
#include <string>
#include <vector>

#include "plat/base/guid.h"
#include "plat/dialog/sheet.h"

class CTVSettings;
class CTunerSettings;
namespace plat {
class Dispatch;
}

// The pages a sheet can hold, in sheet order.
enum class TunerPage { Channels, Video, Audio, Recording, Timeshifting, Client, Server, Properties };

// The pages of a tuner of that type (8: a client tuner), with or without a network renderer.
std::vector<TunerPage> TunerPageSet(int deviceType, bool netRender);
// A network renderer ("Moonlight NetRender", else "Elecard NWRenderer") is installed.
bool HaveNetRenderer();

// The filter's property pages (found by friendly name in category; the all-zero id is the
// filters category) in the property frame at (50, 50); 1 when pages were shown, else 0.
int ShowFilterPropertyPages(plat::WindowHandle owner, const std::string& name, const plat::Guid& category);

// A page of the sheet: every page starts from the record and the control the TV Cards page
// holds at that moment.
class CTunerSettingsPage : public plat::PropertyPage {
public:
    CTunerSettingsPage(plat::DialogTemplate tmpl, CTVSettings& owner) : PropertyPage(std::move(tmpl)), m_owner(owner) {}
    bool OnInitDialog() override;
    bool OnSetActive() override;
    CTunerSettings* Settings() const;
    plat::Dispatch* TV() const;
    CTVSettings& Owner() const { return m_owner; }

protected:
    // Fills the page (after every child control was enabled).
    virtual void Fill() = 0;
    // The number in a control (a text that is not a number gives 0), its check and its state.
    int Number(int id) const;
    bool Checked(int id) const;
    bool Enabled(int id) const;
    void EnableItem(int id, bool on) const;
    // Every child control disabled (a page without a record).
    void DisableAll();

private:
    CTVSettings& m_owner;
};

// The sheet's pages, held apart so that they outlive the sheet's own part.
struct CSettingsPages {
    std::vector<std::unique_ptr<CTunerSettingsPage>> m_pages;
};

class CSettingsSet : private CSettingsPages, public plat::PropertySheet {
public:
    // Builds the page set of the owner's open device.
    CSettingsSet(std::string caption, CTVSettings& owner);
    ~CSettingsSet() override;
    bool OnInitDialog() override;
    const std::vector<TunerPage>& PageKinds() const { return m_kinds; }
    CTVSettings& Owner() const { return m_owner; }
    // The page of that kind, or null when the sheet has none.
    CTunerSettingsPage* Page(TunerPage kind) const;

private:
    CTVSettings& m_owner;
    std::vector<TunerPage> m_kinds;
};

// Server (dialog 1253): sending live TV over the network through a network renderer.
class CSetClientServer : public CTunerSettingsPage {
public:
    static constexpr int IDD = 1253;
    enum { IDC_SERVER = 1230, IDC_GROUP = 1210, IDC_PORT = 1211, IDC_RATE = 1212 };
    static plat::DialogTemplate Template();
    explicit CSetClientServer(CTVSettings& owner);
    bool OnApply() override;
    void EnableNetwork();

protected:
    void Fill() override;
};

// Client (dialog 180): the server a client tuner receives from.
class CSetClient : public CTunerSettingsPage {
public:
    static constexpr int IDD = 180;
    enum { IDC_SERVER_NAME = 1210, IDC_GROUP = 1211, IDC_PORT = 1212, IDC_SHARE = 1213, IDC_AUDIO_FREQ = 1221 };
    static plat::DialogTemplate Template();
    explicit CSetClient(CTVSettings& owner);
    bool OnApply() override;

protected:
    void Fill() override;
};

// Properties (dialog 182): the property pages of the capture graph's filters and pins.
class CSetProps : public CTunerSettingsPage {
public:
    static constexpr int IDD = 182;
    enum { IDC_SHEETS = 1131, IDC_RUN = 1012 };
    static plat::DialogTemplate Template();
    explicit CSetProps(CTVSettings& owner);
    void OnRun();

protected:
    void Fill() override;
};
