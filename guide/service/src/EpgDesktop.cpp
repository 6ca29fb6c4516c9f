/*
 * Puts the service on the desktop: an icon with a popup menu in the notification area, and a
 * window that shows the trace file. The interface methods hand their work to the user-interface
 * thread, so they can be called from other threads as well. BindEpgDesktop has to connect the icon
 * to the service window before the menu can work, because both the mouse messages and the menu's
 * commands go through that window. The log window never hides itself but asks the application to
 * do it.
 */
#include "EpgDesktop.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include "EpgDefs.h"
#include "ZTVEpgDlg.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/notify_icon.h"

namespace {

// Runs fn on the user-interface thread; from another thread it is queued, so a writer
// never waits for that thread.
template <class F>
void OnUiThread(F fn) {
    // On the right thread fn runs at once and its effect is there on return. A queued fn runs
    // later from the event loop, so it must hold copies of the caller's locals, not references to
    // them.
    if (QThread::currentThread() == qApp->thread())
        fn();
    else
        QMetaObject::invokeMethod(qApp, fn, Qt::QueuedConnection);
}

class CLogger : public QDialog {
public:
    CLogger() {
        setWindowTitle("Guide Download Log");
        resize(435, 345);
        m_edit = new QPlainTextEdit(this);
        m_edit->setReadOnly(true);
        m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto* close = new QPushButton("Close", this);
        // Goes through the application instead of closing the dialog here, since the menu's check
        // mark is read from the application's LogWindowWanted, not from this window.
        connect(close, &QPushButton::clicked, this, [this] { theApp().ShowLog(false); });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(close);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_edit);
        layout->addLayout(buttons);
    }
    // Replaces the whole text with the file's current content and scrolls to the end, so the
    // newest lines show. A file that can't be opened leaves an empty view instead of stale text.
    void Reload() {
        QFile f(QString::fromStdString(theApp().TracePath()));
        if (!f.open(QIODevice::ReadOnly)) {
            m_edit->clear();
            return;
        }
        m_edit->setPlainText(QString::fromUtf8(f.readAll()));
        m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
    }

protected:
    // QDialog calls this for Escape and for the title bar's close button, so both take the same
    // way out as the Close button.
    void reject() override { theApp().ShowLog(false); }

private:
    QPlainTextEdit* m_edit;
};

// The icon menu's commands.
enum {
    // Numbering starts at 1 because a menu dismissed without a choice returns 0.
    ID_EPG_HIDE = 1,
    ID_EPG_CANCEL_SCHEDULE,
    ID_EPG_RESUME_SCHEDULE,
    ID_EPG_CANCEL_CURRENT,
    ID_EPG_DOWNLOAD_NOW,
    ID_EPG_SHOW_LOG,
    ID_EPG_CLOSE,
};

class CEpgTrayIcon : public IEpgDesktop {
public:
    // A QPointer doesn't own its dialog and the log window has no parent, so it is deleted here.
    ~CEpgTrayIcon() override { delete m_log; }

    void ShowIcon(const std::string& tip) override {
        OnUiThread([this, tip] {
            // The service window exists by the time anything is shown.
            if (m_pDlg)
                m_icon.setOwner(m_pDlg->handle(), WM_NDX_EPG_TRAY_NOTIFY);
            m_icon.add(kTrayIconId, tip, {}, plat::StandardIcon::Computer);
        });
    }
    void RemoveIcon() override {
        OnUiThread([this] { m_icon.remove(kTrayIconId); });
    }
    void ShowLogWindow(bool show) override {
        OnUiThread([this, show] {
            if (show) {
                if (!m_log)
                    m_log = new CLogger;
                // Loaded before it is shown, since LogChanged passes over a window that isn't
                // visible.
                m_log->Reload();
                m_log->show();
                m_log->raise();
            } else if (m_log) {
                m_log->hide();
                // Deletion waits for the event loop, so the dialog stays valid even if this runs
                // inside one of its own signal handlers.
                m_log->deleteLater();
                // Cleared at once, so a show request that comes before the deletion makes a new
                // window.
                m_log = nullptr;
            }
        });
    }
    void LogChanged() override {
        OnUiThread([this] {
            if (m_log && m_log->isVisible())
                m_log->Reload();
        });
    }

    // The icon's mouse message: the right button opens the menu.
    void OnNotify(uint32_t mouseMessage) {
        if (mouseMessage != plat::WM_RBUTTONUP || !m_pDlg)
            return;
        CZTVEpgDlg* dlg = m_pDlg;
        const plat::Point at = plat::cursorPos();
        // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message,
        // so the choice is carried out right here.
        switch (BuildMenu().trackPopupMenu(plat::TPM_RETURNCMD | plat::TPM_NONOTIFY, at.x, at.y, dlg->handle())) {
        case ID_EPG_HIDE: theApp().HideTray(); break;
        case ID_EPG_CANCEL_SCHEDULE: dlg->StopSchedule(); break;
        case ID_EPG_RESUME_SCHEDULE: dlg->ScheduleNextDownload(false); break;
        case ID_EPG_CANCEL_CURRENT: dlg->CancelCurrent(); break;
        case ID_EPG_DOWNLOAD_NOW: dlg->DownloadNow(0, 0, false); break;
        case ID_EPG_SHOW_LOG: theApp().ShowLog(!theApp().LogWindowWanted()); break;
        case ID_EPG_CLOSE:
            dlg->StopSchedule();
            dlg->OnQuitService(0, 0);
            break;
        default: break;
        }
    }

    CZTVEpgDlg* m_pDlg = nullptr;

private:
    // Uses m_pDlg without a test; OnNotify has already returned when it is null.
    plat::PopupMenu BuildMenu() const {
        plat::PopupMenu menu;
        const int status = theApp().GetStatus();
        const bool busy = status == essDownloading || status == essConverting;
        menu.appendMenu(plat::MF_STRING, ID_EPG_HIDE, "Hide");
        // At most one schedule entry appears: Cancel while the schedule runs, Resume when it
        // doesn't but a next run date is stored and no job is busy.
        if (m_pDlg->ScheduleRunning())
            menu.appendMenu(plat::MF_STRING, ID_EPG_CANCEL_SCHEDULE, "Cancel Scheduled Download");
        else if (!plat::appProfile().getString(kEpgSection, "NextRunDate").empty() && !busy)
            menu.appendMenu(plat::MF_STRING, ID_EPG_RESUME_SCHEDULE, "Resume Scheduled Download");
        if (busy)
            menu.appendMenu(plat::MF_STRING, ID_EPG_CANCEL_CURRENT, "Cancel Current Download");
        else
            menu.appendMenu(plat::MF_STRING, ID_EPG_DOWNLOAD_NOW, "Download Now");
        menu.appendMenu(plat::MF_STRING | (theApp().LogWindowWanted() ? plat::MF_CHECKED : 0), ID_EPG_SHOW_LOG,
                        "Show Download Log");
        menu.appendMenu(plat::MF_SEPARATOR);
        menu.appendMenu(plat::MF_STRING, ID_EPG_CLOSE, "Close");
        return menu;
    }

    plat::NotifyIcon m_icon;
    QPointer<CLogger> m_log;
};

} // namespace

std::unique_ptr<IEpgDesktop> MakeEpgDesktop() {
    if (!plat::NotifyIcon::available())
        return nullptr;
    return std::make_unique<CEpgTrayIcon>();
}

void BindEpgDesktop(IEpgDesktop& desktop, CZTVEpgDlg& dlg) {
    // The cast holds only for an object made by MakeEpgDesktop. The handler keeps a reference to
    // it, so the object must live as long as the window can deliver this message.
    auto& tray = static_cast<CEpgTrayIcon&>(desktop);
    tray.m_pDlg = &dlg;
    dlg.onMessage(WM_NDX_EPG_TRAY_NOTIFY, [&tray](plat::WParam, plat::LParam mouse) -> plat::LResult {
        tray.OnNotify(static_cast<uint32_t>(mouse));
        return 0;
    });
}
