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
  _ndx_unity_later(${name})
endfunction()

# Test scheduling. CTest runs NDX_TEST_SLOTS_PER_CORE tests per core at once (the test
# scripts pass `-j` as that many times the cores), so tests that mostly wait (for child
# programs, services, real peers or the clock) overlap, while a test's CPU share keeps the
# busy ones from starving each other: a test that keeps a core busy takes all the slots of a
# core (CTest's PROCESSORS), one that mostly waits takes one.
set(NDX_TEST_SLOTS_PER_CORE 4)

# ndx_test_schedule_properties(out [CPU cores] [LOCKS names...] [TIMEOUT seconds] [SERIAL]): the CTest
# properties of a test with this scheduling.
#   CPU      how many cores the test keeps busy while it runs: 0.25 (mostly waits, the
#            default), 0.5, 1, 2 ...; rounded to whole slots.
#   LOCKS    what the test needs alone (a fixed port, a device, a display): tests naming the
#            same lock never run at the same time.
#   TIMEOUT  the test's limit in seconds (ndx_test's cases: 300 unless given).
#   SERIAL   the test measures real time against a tight limit: it runs with no other test.
function(ndx_test_schedule_properties out)
  cmake_parse_arguments(A "SERIAL" "CPU;TIMEOUT" "LOCKS" ${ARGN})
  if(NOT DEFINED A_CPU)
    set(A_CPU 0.25)
  endif()
  # CMake's math has no fractions: the cores are read as a decimal and scaled by hand.
  if(NOT A_CPU MATCHES "^([0-9]*)(\\.([0-9]+))?$" OR A_CPU STREQUAL "")
    message(FATAL_ERROR "ndx_test: CPU takes a number of cores such as 0.25, 0.5 or 2, not '${A_CPU}'")
  endif()
  set(_whole "${CMAKE_MATCH_1}")
  set(_frac "${CMAKE_MATCH_3}000")
  string(SUBSTRING "${_frac}" 0 3 _frac)
  if(_whole STREQUAL "")
    set(_whole 0)
  endif()
  math(EXPR _slots "((${_whole} * 1000 + ${_frac}) * ${NDX_TEST_SLOTS_PER_CORE} + 500) / 1000")
  if(_slots LESS 1)
    set(_slots 1)
  endif()
  # CTest starts the longest tests first by the times it measured (a fresh build folder gets
  # the times of cmake/NdxTestTimes.txt from scripts/test), so a long test never starts last
  # and holds up the end of a run. A test that takes a whole core's slots is the exception:
  # CTest passes over a test that does not fit in the slots free at that moment and fills
  # them with smaller ones, so among one-slot tests it would wait until the very end. Such
  # tests get a COST above any measured time (CTest then ignores the times it measured for
  # them): they come first, and when one ends the next takes the slots it frees. Among
  # themselves they start longest first: each test's COST is 100000 plus its time in
  # cmake/NdxTestTimes.txt (_ndx_test_costs), else equal costs would start them in the order
  # the folders define them, and a long one defined last would start last.
  set(props PROCESSORS ${_slots})
  if(_slots GREATER_EQUAL NDX_TEST_SLOTS_PER_CORE)
    list(APPEND props COST ${NDX_TEST_WHOLE_CORE_COST})
  endif()
  if(A_LOCKS)
    string(REPLACE ";" "\\;" _locks "${A_LOCKS}")
    list(APPEND props RESOURCE_LOCK "${_locks}")
  endif()
  if(DEFINED A_TIMEOUT)
    list(APPEND props TIMEOUT ${A_TIMEOUT})
  endif()
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  set(${out} "${props}" PARENT_SCOPE)
endfunction()

# ndx_test_schedule(tests... [CPU cores] [LOCKS names...] [TIMEOUT seconds] [SERIAL]): the same for
# tests a folder adds itself with add_test.
function(ndx_test_schedule)
  cmake_parse_arguments(A "SERIAL" "CPU;TIMEOUT" "LOCKS" ${ARGN})
  _ndx_schedule_args(args)
  ndx_test_schedule_properties(props ${args})
  set_tests_properties(${A_UNPARSED_ARGUMENTS} PROPERTIES ${props})
  _ndx_test_costs("${props}" ${A_UNPARSED_ARGUMENTS})
endfunction()

# The cost of a test that takes a whole core's slots before its measured time is added.
set(NDX_TEST_WHOLE_CORE_COST 100000)
# The measured test times ("name runs seconds" lines, the form of CTest's own cost data).
set(NDX_TEST_TIMES_FILE ${CMAKE_CURRENT_LIST_DIR}/NdxTestTimes.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NDX_TEST_TIMES_FILE})

# _ndx_test_costs(props tests...): the COST of tests this folder has added (add_test) with the
# scheduling properties props, from their measured times, as cmake/NdxTestCost.cmake sets it
# for the cases a program lists when it is linked.
function(_ndx_test_costs props)
  _ndx_cost_base("${props}" NDX_COST_BASE)
  set(NDX_COST_TESTS ${ARGN})
  set(NDX_COST_TIMES ${NDX_TEST_TIMES_FILE})
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/NdxTestCost.cmake)
endfunction()

# _ndx_cost_base(props out): the cost a test with the scheduling properties props starts from
# (NDX_TEST_WHOLE_CORE_COST when it takes a whole core's slots, else 0).
function(_ndx_cost_base props out)
  list(FIND props PROCESSORS i)
  math(EXPR i "${i} + 1")
  list(GET props ${i} slots)
  set(base 0)
  if(slots GREATER_EQUAL NDX_TEST_SLOTS_PER_CORE)
    set(base ${NDX_TEST_WHOLE_CORE_COST})
  endif()
  set(${out} ${base} PARENT_SCOPE)
endfunction()

# The parsed CPU, TIMEOUT and LOCKS of the caller, passed on.
macro(_ndx_schedule_args out)
  set(${out})
  foreach(_k CPU TIMEOUT)
    if(DEFINED A_${_k})
      list(APPEND ${out} ${_k} ${A_${_k}})
    endif()
  endforeach()
  if(A_LOCKS)
    list(APPEND ${out} LOCKS ${A_LOCKS})
  endif()
  if(A_SERIAL)
    list(APPEND ${out} SERIAL)
  endif()
endmacro()

# The options of the test programs' own code (beside the build's): no undefined-behaviour
# checker there, which makes their compiles markedly cheaper; the suite's code they test keeps
# both checkers, and the address checker still watches the tests' code. (One precompiled header
# shared by every test program, REUSE_FROM one target, was measured and left out: with the
# address checker and debug lines the standard library and the test framework make a 100 MB
# header, whose reading cost a heavy test file 7 % more than it saved and saved a batch 8 %, a
# small file 30 %; and every program would need the same Qt definitions, -pthread and -fPIC,
# and path macros that do not differ between programs.)
# Test programs are linked at a fixed address: a test process starts for every test case, and
# a position-independent program has every pointer in its data relocated at each start (a
# sixth of a test process's start-up work).
function(_ndx_test_code target)
  if(NDX_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/NdxTestLoad.cmake)

# The tests' scripted peers run on the system's python3 (NDX_PYTHON3 in every test program):
# a per-user version manager's python3 in PATH is a script that starts several programs
# first, seconds on a busy machine.
find_program(NDX_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT NDX_PYTHON3)
  find_program(NDX_PYTHON3 NAMES python3 REQUIRED)
endif()

# Suites run as one process (cmake/NdxTestGroups.txt): each line names a test suite (the
# first name of TEST / TEST_F) whose cases each cost little beside a test process's start
# (the address checker's start of a big program, then the fixture's Qt, GStreamer or frame).
# The program that defines such a suite runs it as one CTest test named after the suite,
# all its cases in one process, instead of one process per case. Lines "!Suite  # why" name
# suites measured cheap whose cases cannot share a process; scripts/test-groups.py proposes
# the list from a run's measured processor times and keeps those lines.
# The suites kept out ("!Suite" lines) are NDX_TEST_APART: ONE_PROCESS leaves them out too.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/NdxTestGroups.txt _ndx_group_lines REGEX "^[!@]?[A-Za-z_]")
set(NDX_TEST_GROUPS)
set(NDX_TEST_APART)
set(NDX_TEST_ONE_PROGRAMS)
foreach(_l ${_ndx_group_lines})
  string(REGEX REPLACE "[ \t#].*$" "" _l "${_l}")
  if(_l MATCHES "^@(.+)$")
    list(APPEND NDX_TEST_ONE_PROGRAMS "${CMAKE_MATCH_1}")
  elseif(_l MATCHES "^!(.+)$")
    list(APPEND NDX_TEST_APART "${CMAKE_MATCH_1}")
  else()
    list(APPEND NDX_TEST_GROUPS "${_l}")
  endif()
endforeach()
set_property(GLOBAL PROPERTY NDX_TEST_GROUPED "")

# The suites a program's sources define (TEST and TEST_F): all of them (ALL), those of one
# case (SINGLE) or those of NDX_TEST_GROUPS.
function(_ndx_grouped_suites out)
  cmake_parse_arguments(A "ALL;SINGLE" "" "" ${ARGN})
  set(ARGN ${A_UNPARSED_ARGUMENTS})
  set(found)
  foreach(src ${ARGN})
    if(NOT src MATCHES "\\.(cpp|cc)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
    endif()
    if(NOT EXISTS "${src}")
      continue()
    endif()
    file(STRINGS "${src}" lines REGEX "^[ \t]*TEST(_F)?\\([ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*,")
    foreach(l ${lines})
      string(REGEX MATCH "TEST(_F)?\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)" _ "${l}")
      list(APPEND found "${CMAKE_MATCH_2}")
    endforeach()
  endforeach()
  set(cases ${found})
  list(REMOVE_DUPLICATES found)
  set(groups)
  foreach(suite ${found})
    if(A_SINGLE)
      set(same ${cases})
      list(FILTER same INCLUDE REGEX "^${suite}$")
      list(LENGTH same n)
      if(n EQUAL 1)
        list(APPEND groups ${suite})
      endif()
    elseif(A_ALL OR suite IN_LIST NDX_TEST_GROUPS)
      list(APPEND groups ${suite})
    endif()
  endforeach()
  set(${out} "${groups}" PARENT_SCOPE)
endfunction()

# ndx_test(name SOURCES... [LIBS...] [CPU cores] [LOCKS names...] [TIMEOUT s] [SERIAL]
#          [FIXTURES names...] [TABLES suites...] [SUITES suites...] [ONE_PROCESS]): a test program whose
# cases are CTest tests; FIXTURES names the CTest fixtures (FIXTURES_SETUP tests, e.g. media
# authored once per run) every case needs. TABLES names tables of cases (instances of a
# parameterised suite, as "Instance/Suite") and SUITES plain suites whose cases each cost far
# less than a test process's start: each such table or suite is one CTest test, all its cases
# run in one process (a failure still names each failing case in the output), instead of one
# process per case. The suites of cmake/NdxTestGroups.txt the program defines are run so too.
# ONE_PROCESS: the program's other plain suites (often of one case each) run together as one
# CTest test named after the program, all their cases in one process; the suites kept apart
# by "!" lines in cmake/NdxTestGroups.txt keep a process per case. A line "@program" of that
# file runs the program's plain suites of one case so, the same way.
function(ndx_test name)
  cmake_parse_arguments(A "SERIAL;ONE_PROCESS" "CPU;TIMEOUT" "SOURCES;LIBS;LOCKS;FIXTURES;TABLES;SUITES" ${ARGN})
  if(NOT DEFINED A_CPU)
    foreach(entry ${NDX_TEST_LOAD})
      if(entry MATCHES "^${name}=(.+)$")
        set(A_CPU ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endif()
  if(NOT DEFINED A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ndx_test_main ${A_LIBS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  _ndx_test_code(${name})
  target_compile_definitions(${name} PRIVATE NDX_PYTHON3="${NDX_PYTHON3}")
  target_compile_definitions(${name} PRIVATE
    NDX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    NDX_STAGE_DIR="${NDX_STAGE}"
    NDX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests")
  # The tests are made when the folder's CMakeLists.txt has been read: sources a folder adds
  # with target_sources after ndx_test are scanned for grouped suites too.
  _ndx_schedule_args(args)
  set_target_properties(${name} PROPERTIES NDX_TEST_SCHEDULE "${args}" NDX_TEST_FIXTURES "${A_FIXTURES}"
    NDX_TEST_TABLES "${A_TABLES}" NDX_TEST_SUITES "${A_SUITES}" NDX_TEST_ONE_PROCESS "${A_ONE_PROCESS}")
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _ndx_test_register [[${name}]])")
endfunction()

# The CTest tests of an ndx_test program, from its whole list of sources.
function(_ndx_test_register name)
  get_target_property(args ${name} NDX_TEST_SCHEDULE)
  get_target_property(A_FIXTURES ${name} NDX_TEST_FIXTURES)
  get_target_property(A_TABLES ${name} NDX_TEST_TABLES)
  get_target_property(A_SUITES ${name} NDX_TEST_SUITES)
  get_target_property(sources ${name} SOURCES)
  foreach(_v args A_FIXTURES A_TABLES A_SUITES)
    if("${${_v}}" MATCHES "NOTFOUND$")
      set(${_v})
    endif()
  endforeach()
  ndx_test_schedule_properties(props ${args})
  # The test process stops itself shortly before CTest's limit, naming the case and the
  # stacks where it hung (see test_main.cpp).
  cmake_parse_arguments(S "" "TIMEOUT" "" ${args})
  set(limit)
  if(S_TIMEOUT)
    set(limit "--ndx_timeout=${S_TIMEOUT}")
  endif()
  if(A_FIXTURES)
    string(REPLACE ";" "\\;" _fixtures "${A_FIXTURES}")
    list(APPEND props FIXTURES_REQUIRED "${_fixtures}")
  endif()
  # A suite, table or program run as one process runs many cases in turn: its limit is three
  # times a case's, so a loaded machine slowing each case does not stop the whole run.
  set(group_props ${props})
  set(group_limit)
  if(S_TIMEOUT)
    math(EXPR _group_timeout "${S_TIMEOUT} * 3")
    list(FIND group_props TIMEOUT _i)
    math(EXPR _i "${_i} + 1")
    list(REMOVE_AT group_props ${_i})
    list(INSERT group_props ${_i} ${_group_timeout})
    set(group_limit "--ndx_timeout=${_group_timeout}")
  endif()
  # Cases are listed when the program is linked (it runs with --gtest_list_tests), in the
  # parallel build: listed when CTest starts, the programs ran one after the other before the
  # first test (half a minute on an idle machine, minutes on a busy one). A start under the
  # address checker on a busy machine can take far longer than CTest's 5 s default.
  _ndx_grouped_suites(listed ${sources})
  # A suite name two programs define is grouped in the first only: test names stay unique.
  get_property(grouped GLOBAL PROPERTY NDX_TEST_GROUPED)
  foreach(suite ${listed})
    if(NOT suite IN_LIST grouped AND NOT suite IN_LIST A_SUITES)
      list(APPEND A_SUITES ${suite})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY NDX_TEST_GROUPED ${A_SUITES})
  if(NDX_UNITY)
    _ndx_unity_target(${name})
  endif()
  get_target_property(one ${name} NDX_TEST_ONE_PROCESS)
  set(rest)
  if(one OR name IN_LIST NDX_TEST_ONE_PROGRAMS)
    if(one)
      _ndx_grouped_suites(all ALL ${sources})
    else()
      _ndx_grouped_suites(all SINGLE ${sources})
    endif()
    foreach(suite ${all})
      if(NOT suite IN_LIST A_SUITES AND NOT suite IN_LIST NDX_TEST_APART)
        list(APPEND rest "${suite}.*")
      endif()
    endforeach()
  endif()
  set(filter)
  if(A_TABLES OR A_SUITES OR rest)
    set(tables)
    foreach(table ${A_TABLES} ${A_SUITES})
      list(APPEND tables "${table}.*")
      add_test(NAME "${table}" COMMAND ${name} "--gtest_filter=${table}.*" ${group_limit})
      set_tests_properties("${table}" PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${group_props})
    endforeach()
    if(rest)
      list(APPEND tables ${rest})
      list(JOIN rest ":" rest)
      add_test(NAME "${name}" COMMAND ${name} "--gtest_filter=${rest}" ${group_limit})
      set_tests_properties("${name}" PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS suite ${group_props})
    endif()
    # `ctest -L suite` runs the suites run as one process (to try them again and again).
    if(A_SUITES)
      set_tests_properties(${A_SUITES} PROPERTIES LABELS suite)
    endif()
    list(JOIN tables ":" tables)
    set(filter TEST_FILTER "-${tables}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 120 ${filter} EXTRA_ARGS ${limit}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${props})
  # The costs of the suites and tables run as one process are set here; those of the cases
  # the program lists when it is linked by CTest, after it has read them (the file below is
  # included after the one gtest_discover_tests added).
  if(A_TABLES OR A_SUITES OR rest)
    set(added ${A_TABLES} ${A_SUITES})
    if(rest)
      list(APPEND added ${name})
    endif()
    _ndx_test_costs("${props}" ${added})
  endif()
  _ndx_cost_base("${props}" base)
  set(costs "${CMAKE_CURRENT_BINARY_DIR}/${name}_costs.cmake")
  file(WRITE "${costs}" "set(NDX_COST_TESTS \${${name}_TESTS})\nset(NDX_COST_BASE ${base})\n"
    "set(NDX_COST_TIMES \"${NDX_TEST_TIMES_FILE}\")\ninclude(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/NdxTestCost.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${costs}")
endfunction()

# ndx_suite_target(): the target `ndx_suite` builds what the suite installs and runs (every
# program, component, plug-in, stand-in and shared library outside the tests and
# benchmarks, and the resources), nothing else. Called once, after every folder was added.
function(_ndx_collect_targets dir out)
  get_property(_t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${_subs})
    _ndx_collect_targets(${sub} _more)
    list(APPEND _t ${_more})
  endforeach()
  set(${out} ${_t} PARENT_SCOPE)
endfunction()

function(ndx_suite_target)
  _ndx_collect_targets(${CMAKE_SOURCE_DIR} all)
  set(suite)
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$"
       OR dir MATCHES "/(tests|bench)(/|$)")
      continue()
    endif()
    list(APPEND suite ${t})
  endforeach()
  if(TARGET ndx_resources)
    list(APPEND suite ndx_resources)
  endif()
  add_custom_target(ndx_suite DEPENDS ${suite})
endfunction()

# ndx_program(name [SUBDIR dir] SOURCES ... LIBS ...): a program in the stage.
function(ndx_program name)
  cmake_parse_arguments(A "" "SUBDIR" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  ndx_version_note(${name})
  _ndx_unity_later(${name})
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
  _ndx_unity_later(${name})
  # Unique-symbol statics would keep glibc from ever unloading the plug-in.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${NDX_STAGE}/${A_SUBDIR})
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
endfunction()

# ndx_relocatable_paths(): a compile definition whose value is a path inside this clone (its
# sources, its build folder or a target's file) would put that absolute path into every
# compile line of its target, so a clone in another folder could never take those compiles
# from the compiler cache. Called once, after every folder was added: each such definition
# becomes a hidden constant in a small generated source file of its target (the only file
# that names the path), and the macro names that constant, declared in a generated header
# forced into the target's compiles. The macro still gives a `const char*`; it is no longer a
# string literal, so it cannot be glued to another literal.
function(_ndx_path_definitions defs out_moved out_kept)
  set(moved)
  set(kept)
  foreach(d ${defs})
    if(d MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(\".*\")$")
      set(value "${CMAKE_MATCH_2}")
      string(FIND "${value}" "${CMAKE_SOURCE_DIR}" in_source)
      string(FIND "${value}" "${CMAKE_BINARY_DIR}" in_build)
      if(NOT in_source EQUAL -1 OR NOT in_build EQUAL -1 OR value MATCHES "\\$<TARGET_FILE")
        list(APPEND moved "${d}")
        continue()
      endif()
    endif()
    list(APPEND kept "${d}")
  endforeach()
  set(${out_moved} "${moved}" PARENT_SCOPE)
  set(${out_kept} "${kept}" PARENT_SCOPE)
endfunction()

function(_ndx_relocate_target t defs_moved scope)
  string(MAKE_C_IDENTIFIER "${t}" tid)
  set(dir ${CMAKE_BINARY_DIR}/ndx_paths)
  set(decl "// Generated: the folders and files this target's code names.\n#pragma once\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n")
  set(def "// Generated: the folders and files this target's code names.\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n")
  set(macros)
  foreach(d ${defs_moved})
    string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(\".*\")$" _ "${d}")
    set(name ${CMAKE_MATCH_1})
    set(value "${CMAKE_MATCH_2}")
    set(sym ndx_path_${tid}_${name})
    string(APPEND decl "__attribute__((visibility(\"hidden\"))) extern const char ${sym}[];\n")
    string(APPEND def "__attribute__((visibility(\"hidden\"))) extern const char ${sym}[];\nconst char ${sym}[] = ${value};\n")
    list(APPEND macros "${name}=${sym}")
  endforeach()
  string(APPEND decl "#ifdef __cplusplus\n}\n#endif\n")
  string(APPEND def "#ifdef __cplusplus\n}\n#endif\n")
  file(GENERATE OUTPUT ${dir}/${tid}.h CONTENT "${decl}")
  file(GENERATE OUTPUT ${dir}/${tid}.cpp CONTENT "${def}")
  if(scope STREQUAL "INTERFACE")
    set_property(TARGET ${t} APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ${macros})
    set_property(TARGET ${t} APPEND PROPERTY INTERFACE_SOURCES ${dir}/${tid}.cpp)
    set_property(TARGET ${t} APPEND PROPERTY INTERFACE_COMPILE_OPTIONS
      "$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-include ${dir}/${tid}.h>")
    return()
  endif()
  set_property(TARGET ${t} APPEND PROPERTY COMPILE_DEFINITIONS ${macros})
  set_property(TARGET ${t} APPEND PROPERTY SOURCES ${dir}/${tid}.cpp)
  get_target_property(pch ${t} PRECOMPILE_HEADERS)
  if(pch)
    # A forced header ahead of the precompiled one would keep it from being used.
    set_property(TARGET ${t} APPEND PROPERTY PRECOMPILE_HEADERS ${dir}/${tid}.h)
  else()
    set_property(TARGET ${t} APPEND PROPERTY COMPILE_OPTIONS
      "$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-include ${dir}/${tid}.h>")
  endif()
endfunction()

function(ndx_relocatable_paths)
  _ndx_collect_targets(${CMAKE_SOURCE_DIR} all)
  set(dirs_done)
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(idefs ${t} INTERFACE_COMPILE_DEFINITIONS)
      if(idefs)
        _ndx_path_definitions("${idefs}" moved kept)
        if(moved)
          set_property(TARGET ${t} PROPERTY INTERFACE_COMPILE_DEFINITIONS "${kept}")
          _ndx_relocate_target(${t} "${moved}" INTERFACE)
        endif()
      endif()
      continue()
    endif()
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(tdefs ${t} COMPILE_DEFINITIONS)
    if(NOT tdefs)
      set(tdefs)
    endif()
    # A folder's own definitions reach every target made in it.
    get_target_property(sdir ${t} SOURCE_DIR)
    get_property(ddefs DIRECTORY ${sdir} PROPERTY COMPILE_DEFINITIONS)
    _ndx_path_definitions("${ddefs}" dmoved dkept)
    if(dmoved)
      list(APPEND tdefs ${dmoved})
      list(APPEND dirs_done ${sdir})
    endif()
    _ndx_path_definitions("${tdefs}" moved kept)
    if(moved)
      set_property(TARGET ${t} PROPERTY COMPILE_DEFINITIONS "${kept}")
      _ndx_relocate_target(${t} "${moved}" PRIVATE)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs_done)
  foreach(sdir ${dirs_done})
    get_property(ddefs DIRECTORY ${sdir} PROPERTY COMPILE_DEFINITIONS)
    _ndx_path_definitions("${ddefs}" dmoved dkept)
    set_property(DIRECTORY ${sdir} PROPERTY COMPILE_DEFINITIONS "${dkept}")
  endforeach()
endfunction()

# Jumbo compiles. A file's compile spends most of its time in the standard library's, the test
# framework's, Qt's and GStreamer's headers and in the code their templates make; a batch of a
# target's files compiled as one translation unit pays for them once. Every ndx_test
# program's C++ sources, and those of the suite's libraries, programs and modules (ndx_library,
# ndx_program, ndx_module: batched once their folder has set the sources' properties, at the
# end of the configure step), in their list order, become batches of
# NDX_UNITY_BATCH files (a generated file including them): the same batches as long as the
# list stays the same, so the compiler cache keeps hitting. CMake's own UNITY_BUILD names each
# file by its absolute path, so no clone in another folder could take a batch from the
# compiler cache; these batches name their files relative to the batch, which sits in the
# build tree. Left out: files with their own compile options or definitions, files that skip
# the target's precompiled header, generated files, files marked SKIP_UNITY_BUILD_INCLUSION,
# and files that include the X libraries' headers (their macros, None, Bool, Status ..., break
# the Qt headers of the files after them). Files of one batch must not define the same name
# twice: helpers and fixtures of a file sit in an anonymous namespace under a name of their
# own, and no file says `using namespace` at file scope where a later file of its batch would
# then see names it does not expect.
# NDX_UNITY=OFF compiles file by file (quicker when one file is edited again and again).
option(NDX_UNITY "Compile each target's sources in batches" ON)
set(NDX_UNITY_BATCH 8 CACHE STRING "Sources in one batch of a jumbo compile")
function(_ndx_unity_target t)
  get_target_property(sources ${t} SOURCES)
  get_target_property(sdir ${t} SOURCE_DIR)
  get_target_property(bdir ${t} BINARY_DIR)
  set(kept)
  set(batchable)
  foreach(src ${sources})
    set(abs "${src}")
    if(NOT IS_ABSOLUTE "${abs}")
      set(abs "${sdir}/${src}")
    endif()
    set(ok TRUE)
    if(src MATCHES "\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$" OR NOT EXISTS "${abs}")
      set(ok FALSE)
    else()
      string(FIND "${abs}" "${CMAKE_BINARY_DIR}/" in_build)
      if(in_build EQUAL 0)
        set(ok FALSE)
      endif()
      foreach(p GENERATED SKIP_UNITY_BUILD_INCLUSION SKIP_PRECOMPILE_HEADERS COMPILE_OPTIONS
                COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES OBJECT_DEPENDS)
        get_source_file_property(v "${abs}" TARGET_DIRECTORY ${t} ${p})
        if(v AND NOT v MATCHES "NOTFOUND$")
          set(ok FALSE)
        endif()
      endforeach()
      if(ok)
        file(STRINGS "${abs}" x11 REGEX "^[ \t]*#[ \t]*include[ \t]*<X11/")
        if(x11)
          set(ok FALSE)
        endif()
      endif()
    endif()
    if(ok)
      list(APPEND batchable "${abs}")
    else()
      list(APPEND kept "${src}")
    endif()
  endforeach()
  list(LENGTH batchable n)
  if(n LESS 2)
    return()
  endif()
  set(dir ${bdir}/ndx_unity)
  set(i 0)
  set(b 0)
  set(content)
  set(batches)
  foreach(abs ${batchable})
    file(RELATIVE_PATH rel ${dir} ${abs})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR i "${i} + 1")
    math(EXPR left "${n} - ${i}")
    math(EXPR full "${i} % ${NDX_UNITY_BATCH}")
    if(full EQUAL 0 OR left EQUAL 0)
      file(CONFIGURE OUTPUT ${dir}/${t}_${b}.cpp
        CONTENT "// Generated: one batch of ${t}'s sources, compiled as one.\n${content}" @ONLY)
      list(APPEND kept ${dir}/${t}_${b}.cpp)
      list(APPEND batches ${dir}/${t}_${b}.cpp)
      math(EXPR b "${b} + 1")
      set(content)
    endif()
  endforeach()
  set_property(TARGET ${t} PROPERTY SOURCES ${kept})
  # The included files' anonymous namespaces are their own, not a header's shared by many
  # files: the warning for a type of a header's anonymous namespace does not apply.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${batches} TARGET_DIRECTORY ${t}
      PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
endfunction()

# The suite's own targets are batched after their folder is done (their folder sets the
# precompiled header and the sources' own properties after ndx_library and the like).
# -DNDX_UNITY_LIBS=OFF compiles them file by file while the test programs stay batched.
option(NDX_UNITY_LIBS "Compile the suite's libraries, programs and modules in batches too (with NDX_UNITY)" ON)
function(_ndx_unity_later t)
  if(NDX_UNITY AND NDX_UNITY_LIBS)
    # (A deferred call's arguments are read when it runs: the name goes in as written now.)
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _ndx_unity_target [[${t}]])")
  endif()
endfunction()
