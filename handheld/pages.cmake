# The handheld's two pages, the track names, its pictures and the pages' tests; included by
# handheld/CMakeLists.txt after it declares the library ndx_handheld.
target_sources(ndx_handheld PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/selectmusicpage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/nowplayingpage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/trackname.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pictures.cpp)

# Icon 128, bitmap 1010 and the tool bar's strip 136, drawn at build time from res/svg by
# res/pictures.list (licences: res/LICENSES) and carried as Qt resources under :/handheld.
ndx_draw_pictures(OUTPUTS _handheld_pictures LIST ${CMAKE_CURRENT_LIST_DIR}/res/pictures.list
  SVG ${CMAKE_CURRENT_LIST_DIR}/res/svg OUT ${CMAKE_CURRENT_BINARY_DIR}/res)
qt_add_resources(ndx_handheld ndx_handheld_pictures PREFIX "/handheld" BASE ${CMAKE_CURRENT_BINARY_DIR}/res
  FILES ${_handheld_pictures})

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/pages/CMakeLists.txt)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests/pages ${CMAKE_CURRENT_BINARY_DIR}/tests/pages)
endif()
