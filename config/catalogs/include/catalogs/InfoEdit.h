#pragma once
// The movie information editor: title, rating, year, running time, overview, genres,
// directors and actors of the XML information file beside a movie. OK writes them back
// into the same document, keeping every other content.
#include <string>
#include <vector>

#include "plat/dialog/dialog.h"

struct CDirectorRec {
    std::string m_sFirstName, m_sLastName;
};
struct CActorRec {
    std::string m_sFirstName, m_sLastName, m_sRole;
};

class CInfoEdit : public plat::Dialog {
public:
    static constexpr int IDD = 161;
    enum {
        IDC_TITLE = 1210, IDC_RATING = 1211, IDC_YEAR = 1212, IDC_TIME = 1213, IDC_OVERVIEW = 1214,
        IDC_GENRE = 1378, IDC_GENRE_ADD = 1016, IDC_GENRE_UPDATE = 1018, IDC_GENRE_DELETE = 1017,
        IDC_DIR_FIRST = 1379, IDC_DIR_LAST = 1380, IDC_DIR_ADD = 1019, IDC_DIR_UPDATE = 1021, IDC_DIR_DELETE = 1020,
        IDC_ACT_FIRST = 1381, IDC_ACT_LAST = 1382, IDC_ACT_ROLE = 1383, IDC_ACT_ADD = 1022, IDC_ACT_UPDATE = 1024,
        IDC_ACT_DELETE = 1023,
    };
    static plat::DialogTemplate Template();
    CInfoEdit();
    bool OnInitDialog() override;
    void OnOK() override;

    void OnGenreAdd();
    void OnGenreUpdate();
    void OnGenreDelete();
    void OnDirectorAdd();
    void OnDirectorUpdate();
    void OnDirectorDelete();
    void OnActorAdd();
    void OnActorUpdate();
    void OnActorDelete();
    void OnSelChange(int comboId);

    std::string m_sPath;
    std::string m_sTitle, m_sRating, m_sYear, m_sTime, m_sOverview;
    std::vector<std::string> m_arGenres;
    std::vector<CDirectorRec> m_arDirectors;
    std::vector<CActorRec> m_arActors;
    int m_nCurGenre = -1, m_nCurDirector = -1, m_nCurActor = -1;
    // OK found an existing file that is not XML: nothing was written.
    bool m_bUnreadable = false;

private:
    plat::ComboBox* Combo(int id) const { return controlAs<plat::ComboBox>(id); }
    void SelectAll(std::initializer_list<int> ids, int index);
};
