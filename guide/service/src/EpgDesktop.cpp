#include "EpgDesktop.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QVBoxLayout>

#include "EpgDefs.h"
#include "ZTVEpgDlg.h"
#include "plat/registry/profile.h"

namespace {

// Runs fn on the user-interface thread; from another thread it is queued, so a writer
// never waits for that thread.
template <class F>
void OnUiThread(F fn) {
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
        connect(close, &QPushButton::clicked, this, [this] { theApp().ShowLog(false); });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(close);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_edit);
        layout->addLayout(buttons);
    }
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
    void reject() override { theApp().ShowLog(false); }

private:
    QPlainTextEdit* m_edit;
};

class CEpgTrayIcon : public IEpgDesktop {
public:
    CEpgTrayIcon() {
        m_icon = new QSystemTrayIcon(qApp->style()->standardIcon(QStyle::SP_ComputerIcon));
        m_menu = new QMenu;
        m_icon->setContextMenu(m_menu);
        QObject::connect(m_menu, &QMenu::aboutToShow, [this] { BuildMenu(); });
    }
    ~CEpgTrayIcon() override {
        delete m_log;
        delete m_icon;
        delete m_menu;
    }

    void ShowIcon(const std::string& tip) override {
        // The tip shows at most 127 characters.
        QString t = QString::fromStdString(tip).left(127);
        OnUiThread([this, t] {
            m_icon->setToolTip(t);
            m_icon->show();
        });
    }
    void RemoveIcon() override {
        OnUiThread([this] { m_icon->hide(); });
    }
    void ShowLogWindow(bool show) override {
        OnUiThread([this, show] {
            if (show) {
                if (!m_log)
                    m_log = new CLogger;
                m_log->Reload();
                m_log->show();
                m_log->raise();
            } else if (m_log) {
                m_log->hide();
                m_log->deleteLater();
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

    CZTVEpgDlg* m_pDlg = nullptr;

private:
    void BuildMenu() {
        m_menu->clear();
        if (!m_pDlg)
            return;
        CZTVEpgDlg* dlg = m_pDlg;
        const int status = theApp().GetStatus();
        const bool busy = status == essDownloading || status == essConverting;
        m_menu->addAction("Hide", [] { theApp().HideTray(); });
        if (dlg->ScheduleRunning())
            m_menu->addAction("Cancel Scheduled Download", [dlg] { dlg->StopSchedule(); });
        else if (!plat::appProfile().getString(kEpgSection, "NextRunDate").empty() && !busy)
            m_menu->addAction("Resume Scheduled Download", [dlg] { dlg->ScheduleNextDownload(false); });
        if (busy)
            m_menu->addAction("Cancel Current Download", [dlg] { dlg->CancelCurrent(); });
        else
            m_menu->addAction("Download Now", [dlg] { dlg->DownloadNow(0, 0, false); });
        QAction* log = m_menu->addAction("Show Download Log", [] {
            theApp().ShowLog(!theApp().LogWindowWanted());
        });
        log->setCheckable(true);
        log->setChecked(theApp().LogWindowWanted());
        m_menu->addSeparator();
        m_menu->addAction("Close", [dlg] {
            dlg->StopSchedule();
            dlg->OnQuitService(0, 0);
        });
    }

    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
    QPointer<CLogger> m_log;
};

} // namespace

std::unique_ptr<IEpgDesktop> MakeEpgDesktop() {
    if (!qApp || !QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::make_unique<CEpgTrayIcon>();
}

void BindEpgDesktop(IEpgDesktop& desktop, CZTVEpgDlg& dlg) {
    static_cast<CEpgTrayIcon&>(desktop).m_pDlg = &dlg;
}
