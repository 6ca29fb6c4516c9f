#pragma once
// A frame without its window that owns the movies provider under test, as the shell's frame
// does: the movie records' texts (titles for sorting and searching) come through the frame's
// movies provider, messages are kept, and choice menus are answered instead of shown. Message
// boxes a test records are answered OK.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame_fixture.h"
#include "media/movieprovider.h"
#include "ndx_ui.h"
#include "plat/dialog/common.h"
#include "store/catalogs.h"

namespace movie_test {

// A catalogue of the Movies module.
inline CCatRec Cat(std::string name, std::string path, int flags = 0, std::string ext = {}, std::string exclude = {},
                   bool isProtected = false, std::string password = {}) {
    CCatRec c;
    c.m_sName = std::move(name);
    c.m_sPath = std::move(path);
    c.m_nFlags = flags;
    c.m_sExt = std::move(ext);
    c.m_sExcludeExt = std::move(exclude);
    c.m_bProtected = isProtected;
    c.m_sPassword = std::move(password);
    return c;
}


// The message boxes shown, answered at once.
class BoxRecorder : public plat::AnswerSource {
public:
    BoxRecorder() { plat::setAnswerSource(this); }
    ~BoxRecorder() override { plat::setAnswerSource(nullptr); }
    std::optional<int> messageBox(std::string_view text, std::string_view, uint32_t) override {
        texts.emplace_back(text);
        return plat::IDOK;
    }
    std::vector<std::string> texts;
};

class MenuFrame : public frame_test::TestFrame {
public:
    int RunChoiceMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items, int,
                      plat::WindowHandle, int minWidth) override {
        menuTitles.push_back(title);
        menuLines = items;
        menuWidth = minWidth;
        return menuChoice;
    }
    std::vector<std::string> menuTitles;
    std::vector<std::pair<int, std::string>> menuLines;
    int menuWidth = 0;
    int menuChoice = -1;
};

struct MovieFrame {
    bool ui = ndx::test::ensureUi();
    MenuFrame frame;
    CMoviesDataProvider* p = nullptr;

    explicit MovieFrame(int catIndex = -1) {
        auto provider = std::make_unique<CMoviesDataProvider>(catIndex);
        p = provider.get();
        frame.m_pMoviesProvider = std::move(provider);
        // The defaults, whatever an earlier test of the process left in the settings.
        p->m_sFilterId = "_movie_flt_genre_";
        p->m_sFilterCaption = "Genre";
        p->m_sFilterValue.clear();
        p->m_nSortType = CMoviesDataProvider::kSortTitle;
        p->m_bSortAscending = 1;
        p->m_bShowAll = 1;
        p->m_nSavedTop = p->m_nSavedCol = p->m_nSavedRow = 0;
    }
    CMoviesDataProvider* operator->() const { return p; }
};

}  // namespace movie_test
