#pragma once
// The players' two list dialogs: CChapters (371, the DVD player: the chapters of each
// title, named by the user, played from, saved by the player) and CMarks (369, the file
// player: the named position marks of every play-list entry, added, renamed, moved,
// deleted, reordered, played from, saved by the player).
#include <cstdint>
#include <string>

#include "plat/dialog/dialog.h"

namespace ketdvd {

class CDVDPlayer;
class CFilePlayer;

constexpr int IDC_CHAPTER_LIST = 370;  // both dialogs' list
constexpr int IDC_TITLE_BOX = 1000;
constexpr int IDC_NAME = 331;
constexpr int IDC_UPDATE = 7;
constexpr int IDC_GOTO = 5;
constexpr int IDC_ADD = 3;
constexpr int IDC_DELETE = 8;
constexpr int IDC_UP = 9;
constexpr int IDC_DOWN = 10;
constexpr int IDC_UPDATE_POS = 4;

plat::DialogTemplate ChaptersTemplate();
plat::DialogTemplate MarksTemplate();

class CChapters : public plat::Dialog {
public:
    explicit CChapters(CDVDPlayer* player);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnTitleChange();
    void OnListClick();
    void OnUpdate();
    void OnGoTo();
    plat::ListView* List() const { return controlAs<plat::ListView>(IDC_CHAPTER_LIST); }
    plat::ComboBox* Titles() const { return controlAs<plat::ComboBox>(IDC_TITLE_BOX); }

    int32_t m_nTitle = 1;
    CDVDPlayer* m_pPlayer;
    int32_t m_hrPlay = 0;  // the navigator's answer to the last Go to Position

private:
    int Selected() const;
};

class CMarks : public plat::Dialog {
public:
    explicit CMarks(CFilePlayer* player);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnListClick();
    void OnUpdate();
    void OnAdd();
    void OnDelete();
    void OnUpdatePosition();
    void OnGoTo();
    void OnUp();
    void OnDown();
    plat::ListView* List() const { return controlAs<plat::ListView>(IDC_CHAPTER_LIST); }
    // The entry and the mark of a row (by its key); false when none has it.
    bool MarkOfRow(int row, size_t* entry, size_t* mark) const;

    CFilePlayer* m_pPlayer;

private:
    int Selected() const;
    void Select(int row);
    void MoveRow(int from, int to);
    uint64_t CurrentPosition() const;
};

} // namespace ketdvd
