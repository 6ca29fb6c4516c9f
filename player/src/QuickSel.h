#pragma once
// The quick-selection dialog: an invisible modal dialog that hosts one on-screen menu and
// turns it into a modal pick-one menu. Callers add lines, set the initial selection (and a
// key hook when lines react to Left and Right at once), run it and read m_menu.m_nSel.
#include <cstdint>
#include <string>

#include "HTPCMenu.h"
#include "plat/dialog/dialog.h"

namespace ketdvd {

class CQucikSel : public plat::Dialog {
public:
    CQucikSel(plat::Window* owner, int32_t widthHint);
    ~CQucikSel() override;

    // Translates the text and appends the line.
    void AddItem(int32_t id, const std::string& text, int32_t flags);

    // Runs the selection modally over the owner and gives the chosen line (-1 cancelled);
    // key messages left in the queue afterwards are dropped.
    int32_t Run();
    bool OnInitDialog() override;
    void OnOK() override;
    bool preTranslateMessage(plat::Message& msg) override;

    int32_t m_nInitSel = -1;
    plat::Window* m_pOwner = nullptr;
    int32_t m_nWidthHint = 320;
    CHTPCMenu m_menu;
};

// The dialog template 102: an empty popup of 196 x 180 dialog units without caption.
plat::DialogTemplate QuickSelTemplate();

} // namespace ketdvd
