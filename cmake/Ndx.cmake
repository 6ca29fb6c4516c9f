include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/NdxVersion.cmake)

# ndx_library(name [SHARED|STATIC] SOURCES ... [PUBLIC libs] [PRIVATE libs])
# A suite library: headers under include/, sources listed.
function(ndx_library name)
  cmake_parse_arguments(A "STATIC;SHARED" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(kind SHARED)
  if(A_STATIC)
    set(kind STATIC)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE})
  if(kind STREQUAL "SHARED")
    ndx_version_note(${name})
  endif()
endfunction()

# ndx_test(name SOURCES ... LIBS ...): a GoogleTest program run through CTest.
# Every test process gets its own NDX_HOME from the shared test main.
function(ndx_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ndx_test_main ${A_LIBS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    NDX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    NDX_STAGE_DIR="${NDX_STAGE}"
    NDX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# ndx_program(name [SUBDIR dir] SOURCES ... LIBS ...): a program in the stage.
function(ndx_program name)
  cmake_parse_arguments(A "" "SUBDIR" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  ndx_version_note(${name})
  if(A_SUBDIR)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${NDX_STAGE}/${A_SUBDIR})
  endif()
endfunction()

# ndx_module(name SUBDIR dir SOURCES ... LIBS ...): a loadable component or plug-in (.so)
# placed in the stage folder where the suite looks for it.
function(ndx_module name)
  cmake_parse_arguments(A "" "SUBDIR;OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  ndx_version_note(${name})
  # Unique-symbol statics would keep glibc from ever unloading the plug-in.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${NDX_STAGE}/${A_SUBDIR})
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
endfunction()
