// Online movie information: search results stepped through and saved.
#include "media/movieprovider.h"

bool CMoviesDataProvider::OnInfoCommand(std::string_view, bool& result) {
    result = false;
    return false;
}
