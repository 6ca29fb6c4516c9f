// New movie records are empty and name the movie records' type.
#include <gtest/gtest.h>

#include "media/moviedata.h"

TEST(MovieData, NewRecordsAreEmptyAndOfTheMovieType) {
    CMovieData movie;
    EXPECT_TRUE(movie.m_arFiles.empty());
    EXPECT_TRUE(movie.m_arTags.empty());
    EXPECT_TRUE(movie.m_sTitle.empty() && movie.m_sInfoText.empty() && movie.m_sImage.empty() &&
                movie.m_sInfoFile.empty() && movie.m_sCatFolder.empty() && movie.m_sOverview.empty());
    EXPECT_EQ(movie.m_nCreateTime, 0);
    EXPECT_EQ(movie.m_nWriteTime, 0);
    EXPECT_EQ(movie.m_nCurImage + movie.m_nImageCount + movie.m_nCurOverview + movie.m_nOverviewCount, 0);
    EXPECT_EQ(movie.m_pInfoDoc, nullptr);
    EXPECT_EQ(movie.GetRecType(), "MovieDataRec");

    CDVDFileRec file;
    EXPECT_TRUE(file.m_sPath.empty() && file.m_sDesc.empty());
    EXPECT_EQ(file.m_nSize, 0);
    EXPECT_EQ(file.m_nTime, 0);
    EXPECT_EQ(file.GetRecType(), "MovieDataRec");
    // Through the record base, as the frame keeps a selection.
    std::unique_ptr<_CDataRec> rec = std::make_unique<CMovieData>();
    EXPECT_EQ(rec->GetRecType(), "MovieDataRec");
}
