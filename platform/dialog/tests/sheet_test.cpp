// Property sheets and wizards.
#include "dialog_test_util.h"

using namespace plat;
using namespace dlgtest;

namespace {

// The edit control's id is 1000 plus the page id, so page 301 carries edit 1301, which the layout
// test looks up. The 200 by 90 size is in dialog units and is repeated there as the expected page
// size, so change both together.
DialogTemplate pageTemplate(int id, const std::string& caption) {
    DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.cx = 200;
    t.cy = 90;
    t.controls = {ltext(IDC_STATIC, caption + " settings", 7, 7, 150, 8), editText(1000 + id, 7, 20, 100, 14)};
    return t;
}

// A page that counts the calls the sheet makes on it. OnApply, OnSetActive and OnKillActive still
// return the base class's answer, so counting does not change whether the sheet may go on. The
// test owns the pages, so the counters can be read after DoModal has returned.
class Page : public PropertyPage {
public:
    Page(int id, const std::string& caption) : PropertyPage(pageTemplate(id, caption)) {}
    bool OnApply() override {
        ++applied;
        return PropertyPage::OnApply();
    }
    void OnReset() override { ++reset; }
    bool OnSetActive() override {
        ++activated;
        return PropertyPage::OnSetActive();
    }
    bool OnKillActive() override {
        ++killed;
        return PropertyPage::OnKillActive();
    }
    // -1 keeps the wizard on this page, 0 moves to the following page and another value names a
    // page by template id. stayOnce clears itself, so with it set the first press gives -1 and the
    // second gives jumpTo.
    int OnWizardNext() override {
        if (stayOnce) {
            stayOnce = false;
            return -1;
        }
        return jumpTo;
    }
    int applied = 0, reset = 0, activated = 0, killed = 0;
    bool stayOnce = false;
    int jumpTo = 0;
};

// The sheet is given plain pointers to the pages. They are declared before it, so they are
// destroyed after it. The order of the addPage calls fixes the indexes the tests use: general 0,
// video 1, audio 2.
struct Sheet3 {
    Page general{301, "General"}, video{302, "Video"}, audio{303, "Audio"};
    PropertySheet sheet{"Settings"};
    Sheet3() {
        sheet.addPage(&general);
        sheet.addPage(&video);
        sheet.addPage(&audio);
    }
    Control* apply() { return sheet.control(ID_APPLY_NOW); }
    // Finds the tab control by type, as the tests have no id for it. Callers use the result
    // without a null check, so they ask only from a running step or after createModeless.
    TabControl* tabs() {
        for (auto& c : sheet.controls())
            if (auto* t = dynamic_cast<TabControl*>(c.get())) return t;
        return nullptr;
    }
};

TEST(PropertySheetTest, SetModifiedEnablesApplyAndApplyCallsModifiedPages) {
    Sheet3 s;
    // Each starting value is the opposite of what is expected, so a step that never ran makes the
    // checks at the end fail.
    bool applyEnabledBefore = true, applyEnabledAfterModify = false, applyEnabledAfterApply = true;
    int videoActivated = 0;
    // The steps are handed over before DoModal, because that call returns only once a step has
    // closed the sheet.
    runSteps({
        [&] {
            applyEnabledBefore = s.apply()->isEnabled();
            EXPECT_EQ(s.tabs()->getItemCount(), 3);
            s.tabs()->clickTab(1);  // a click on the "Video" tab
        },
        [&] {
            EXPECT_EQ(s.sheet.getActiveIndex(), 1);
            EXPECT_EQ(s.general.killed, 1);
            // Copied at this point, so that the check for exactly one activation covers the tab
            // click alone and not what Apply or closing may add.
            videoActivated = s.video.activated;
            EXPECT_TRUE(s.video.isVisible());
            EXPECT_FALSE(s.general.isVisible());
            s.video.SetModified();
            applyEnabledAfterModify = s.apply()->isEnabled();
            dynamic_cast<Button*>(s.apply())->click();
            applyEnabledAfterApply = s.apply()->isEnabled();
        },
        [&] { dynamic_cast<Button*>(s.sheet.control(IDCANCEL))->click(); },
    });
    EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
    EXPECT_FALSE(applyEnabledBefore);
    EXPECT_TRUE(applyEnabledAfterModify);
    EXPECT_FALSE(applyEnabledAfterApply);
    EXPECT_EQ(videoActivated, 1);
    EXPECT_EQ(s.video.applied, 1);
    // General was shown and left but never called SetModified, which tells a modified page apart
    // from one that was merely visited.
    EXPECT_EQ(s.general.applied, 0) << "an unmodified page is not applied";
    EXPECT_EQ(s.audio.applied, 0);
}

TEST(PropertySheetTest, CancelDiscardsAndOkAppliesShownPages) {
    {
        // Each block builds a fresh sheet, so its counters start at zero.
        Sheet3 s;
        runSteps({[&] { s.sheet.SetActivePage(2); },
                  [&] {
                      s.audio.SetModified();
                      s.sheet.pressButton(IDCANCEL);
                  }});
        EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
        EXPECT_EQ(s.audio.applied, 0);
        EXPECT_EQ(s.audio.reset, 1);
        EXPECT_EQ(s.video.reset, 0) << "a page never shown has nothing to discard";
    }
    {
        Sheet3 s;
        // Nothing is marked as modified here. OK still applies general, shown at the start, and
        // audio, shown by SetActivePage(2), while video was skipped over and stays at 0. Apply, in
        // the test above, goes by SetModified instead.
        runSteps({[&] { s.sheet.SetActivePage(2); }, [&] { s.sheet.pressButton(IDOK); }});
        EXPECT_EQ(s.sheet.DoModal(), IDOK);
        EXPECT_EQ(s.general.applied, 1);
        EXPECT_EQ(s.audio.applied, 1);
        EXPECT_EQ(s.video.applied, 0);
    }
}

TEST(PropertySheetTest, PagesSitInsideTheTabsAndTheSheetFitsTheLargestPage) {
    Sheet3 s;
    // Created modeless, so the layout can be measured directly without a modal loop or queued
    // steps.
    ASSERT_TRUE(s.sheet.createModeless(kNoWindow));
    PropertyPage* p = s.sheet.getActivePage();
    ASSERT_EQ(p, &s.general);
    const Rect tabs = s.tabs()->rectInParent();
    const Rect page = p->rectInParent();
    EXPECT_GE(page.left, tabs.left);
    EXPECT_GE(page.top, tabs.top + 10) << "below the tab row";
    EXPECT_LE(page.right, tabs.right);
    EXPECT_LE(page.bottom, tabs.bottom);
    // The expected pixels are worked out with the page's own base units, so the check does not
    // depend on a particular font size.
    EXPECT_EQ(page.size(), dialogUnitsToPixels({0, 0, 200, 90}, p->baseUnits()).size());
    EXPECT_TRUE(isChild(s.sheet.handle(), p->control(1301)->handle()));
}

TEST(WizardTest, MovesBackNextAndFinishAndStaysOnMinusOne) {
    Page a{401, "Source"}, b{402, "Scan"}, c{403, "Done"};
    PropertySheet wiz("Channel wizard", true);
    wiz.addPage(&a);
    wiz.addPage(&b);
    wiz.addPage(&c);
    b.stayOnce = true;
    std::vector<int> visited;
    bool finishShownOnLast = false, nextHiddenOnLast = false, backDisabledOnFirst = false;
    runSteps({
        [&] {
            backDisabledOnFirst = !wiz.control(ID_WIZBACK)->isEnabled();
            visited.push_back(wiz.getActiveIndex());
            dynamic_cast<Button*>(wiz.control(ID_WIZNEXT))->click();
        },
        [&] {
            visited.push_back(wiz.getActiveIndex());
            wiz.pressButton(ID_WIZNEXT);  // b says -1: stays
        },
        [&] {
            visited.push_back(wiz.getActiveIndex());
            wiz.pressButton(ID_WIZNEXT);
        },
        [&] {
            visited.push_back(wiz.getActiveIndex());
            finishShownOnLast = wiz.control(ID_WIZFINISH)->isVisible() && wiz.control(ID_WIZFINISH)->isEnabled();
            nextHiddenOnLast = !wiz.control(ID_WIZNEXT)->isVisible();
            wiz.pressButton(ID_WIZBACK);
        },
        [&] {
            visited.push_back(wiz.getActiveIndex());
            b.jumpTo = 403;  // by template id
            wiz.pressButton(ID_WIZNEXT);
        },
        [&] {
            visited.push_back(wiz.getActiveIndex());
            // Enter presses the default button, which is Finish on the last page.
            Message m;
            m.window = wiz.handle();
            m.message = WM_KEYDOWN;
            m.wParam = VK_RETURN;
            // The key message is built by hand and given to the sheet directly. True means the
            // sheet consumed it, and DoModal returning ID_WIZFINISH shows which button it pressed.
            EXPECT_TRUE(wiz.isDialogMessage(m));
        },
    });
    EXPECT_EQ(wiz.DoModal(), ID_WIZFINISH);
    // Each step records the index before it acts: start 0, Next to 1, refused so 1 again, Next to
    // 2, Back to 1, then the jump to id 403, which is index 2.
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 1, 2, 1, 2}));
    EXPECT_TRUE(backDisabledOnFirst);
    EXPECT_TRUE(finishShownOnLast);
    EXPECT_TRUE(nextHiddenOnLast);
}

} // namespace

namespace {

// A dialog whose tab control hosts child dialogs directly (no sheet around them).
TEST(TabHostTest, TabsSwitchChildDialogsAndTheOwnerMayRefuse) {
    DialogTemplate t;
    t.cx = 260;
    t.cy = 160;
    t.controls = {ctl("SysTabControl32", 600, {}, 5, 5, 250, 130, WS_TABSTOP), defPushButton(IDOK, "OK", 150, 140, 50, 14)};
    RecordingDialog host(t);
    ASSERT_TRUE(host.createModeless(kNoWindow));
    host.show(SW_SHOW);
    auto* tabs = host.controlAs<TabControl>(600);
    Dialog first(pageTemplate(1, "First")), second(pageTemplate(2, "Second"));
    Dialog* pages[] = {&first, &second};
    for (Dialog* d : pages) {
        // The handler below uses the tab index to pick from pages, so tabs must be added in the
        // order of that array.
        tabs->insertItem(-1, d->dialogTemplate().caption);
        ASSERT_TRUE(d->createModeless(host.handle(), true));
        // displayRect is relative to the tab control, but the child dialogs have the host as
        // parent, so the tab control's own position is added before the move.
        const Rect area = tabs->displayRect().offset(tabs->rectInParent().left, tabs->rectInParent().top);
        d->move(Rect::fromSize(area.left, area.top, d->rectInParent().width(), d->rectInParent().height()));
    }
    first.show(SW_SHOWNA);
    bool refuse = false;
    // A non-zero answer to TCN_SELCHANGING vetoes the switch. By the time of TCN_SELCHANGE
    // getCurSel gives the new tab: after clickTab(1), page 0 is hidden and page 1 shown. refuse is
    // captured by reference, so setting it later changes the answer.
    host.onNotify = [&](NMHDR* h) -> LResult {
        if (h->code == TCN_SELCHANGING) return refuse ? 1 : 0;
        if (h->code == TCN_SELCHANGE) {
            const int sel = tabs->getCurSel();
            for (int i = 0; i < 2; ++i) pages[i]->show(i == sel ? SW_SHOWNA : SW_HIDE);
        }
        return 0;
    };
    tabs->clickTab(1);
    EXPECT_EQ(tabs->getCurSel(), 1);
    EXPECT_TRUE(second.isVisible());
    EXPECT_FALSE(first.isVisible());
    EXPECT_EQ(host.of(WM_NOTIFY, TCN_SELCHANGE).size(), 1u);
    refuse = true;
    tabs->clickTab(0);
    EXPECT_EQ(tabs->getCurSel(), 1) << "refused by the owner";
    EXPECT_TRUE(second.isVisible());
    // Still one from the first click: a refused change sends no TCN_SELCHANGE, which is why the
    // visible page stays as it was.
    EXPECT_EQ(host.of(WM_NOTIFY, TCN_SELCHANGE).size(), 1u);
    EXPECT_EQ(getParent(first.handle()), host.handle());
    EXPECT_TRUE(first.style() & WS_CHILD);
}

} // namespace
