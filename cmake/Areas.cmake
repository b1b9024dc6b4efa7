# Most of a cold build is parsing the same standard and project headers
# again for every file: the files of one folder are compiled as one unit
# (a CMake unity group), or as units of at most BATCH files where a folder is
# large and its files slow. File-local names (anonymous namespaces, statics,
# macros) must therefore differ between the files of a folder; a file listed
# in cmake/StandaloneSources.cmake is still compiled on its own.
# -DRUNNER_UNITY=OFF compiles every file alone (quicker edits of one file).
option(RUNNER_UNITY "Compile the source files of one folder as one unit" ON)
include(${CMAKE_CURRENT_LIST_DIR}/StandaloneSources.cmake)
function(runner_unity_by_folder target sources)
  cmake_parse_arguments(UNITY "" "BATCH" "" ${ARGN})
  if(NOT RUNNER_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(index 0)
  foreach(src ${sources})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel IN_LIST RUNNER_STANDALONE_SOURCES OR NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(folder ${rel} DIRECTORY)
    if(UNITY_BATCH)
      math(EXPR part "${index} / ${UNITY_BATCH}")
      math(EXPR index "${index} + 1")
      string(APPEND folder "_${part}")
    endif()
    string(MAKE_C_IDENTIFIER "${target}_${folder}" group)
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${group})
  endforeach()
endfunction()

# Files that each need their own macros (a fuzz target's entry names, a
# benchmark's main) cannot join CMake's unity groups, which leave out a file
# with compile definitions of its own; parsing the same headers again was
# most of their cost. Sets <out_var> to what <target> compiles instead of
# SOURCES: generated units of at most BATCH files each, every file between
# the #defines and #undefs of its DEFINES ("NAME=VALUE", where @name@ stands
# for the file's name without extension), after an #include of each FIRST.
# With BATCH 1, without RUNNER_UNITY, or for a file listed in
# cmake/StandaloneSources.cmake, the file is compiled alone with DEFINES as
# compile definitions and FIRST as forced includes. File-local names must
# differ between the files of a folder, as in runner_unity_by_folder.
function(runner_macro_units out_var target)
  cmake_parse_arguments(UNITS "" "BATCH" "SOURCES;DEFINES;FIRST" ${ARGN})
  set(alone "")
  set(grouped "")
  foreach(src ${UNITS_SOURCES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(RUNNER_UNITY AND UNITS_BATCH GREATER 1 AND NOT rel IN_LIST RUNNER_STANDALONE_SOURCES)
      list(APPEND grouped ${src})
      continue()
    endif()
    get_filename_component(name ${src} NAME_WE)
    string(REPLACE "@name@" "${name}" defines "${UNITS_DEFINES}")
    set(includes "")
    foreach(first ${UNITS_FIRST})
      list(APPEND includes -include ${first})
    endforeach()
    set_source_files_properties(${src} PROPERTIES COMPILE_DEFINITIONS "${defines}" COMPILE_OPTIONS "${includes}")
    list(APPEND alone ${src})
  endforeach()
  set(head "// Generated: these files compiled as one unit, each under its own macros.\n")
  foreach(first ${UNITS_FIRST})
    string(APPEND head "#include \"${first}\"\n")
  endforeach()
  set(parts "")
  set(index 0)
  foreach(src ${grouped})
    math(EXPR part "${index} / ${UNITS_BATCH}")
    math(EXPR index "${index} + 1")
    if(NOT part IN_LIST parts)
      list(APPEND parts ${part})
      set(text_${part} "${head}")
    endif()
    get_filename_component(name ${src} NAME_WE)
    string(REPLACE "@name@" "${name}" defines "${UNITS_DEFINES}")
    set(undefs "")
    foreach(define ${defines})
      string(REGEX MATCH "^[^=]*" macro "${define}")
      string(REGEX REPLACE "^[^=]*=" "" value "${define}")
      string(APPEND text_${part} "#define ${macro} ${value}\n")
      string(APPEND undefs "#undef ${macro}\n")
    endforeach()
    string(APPEND text_${part} "#include \"${src}\"\n${undefs}")
  endforeach()
  set(units "")
  foreach(part ${parts})
    set(unit ${PROJECT_BINARY_DIR}/generated/${target}_${part}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${text_${part}}")
    list(APPEND units ${unit})
  endforeach()
  # Units left from a larger BATCH or more files would only mislead a reader.
  file(GLOB old ${PROJECT_BINARY_DIR}/generated/${target}_*.cpp)
  list(REMOVE_ITEM old ${units} "")
  if(old)
    file(REMOVE ${old})
  endif()
  set(${out_var} ${alone} ${units} PARENT_SCOPE)
endfunction()

# One static library per area: src/<area>/*.cpp plus the back ends in
# src/<area>/<backend>/*.cpp. Entry points (main.cpp) and the composition
# root (src/shell/RunnerAreas.cpp, which includes the areas above the shell)
# stay out of the library.
function(runner_add_area name)
  cmake_parse_arguments(AREA "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${name}/*.c)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$|/src/shell/RunnerAreas\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  runner_unity_by_folder(${name} "${sources}")
  if(AREA_DEPS)
    target_link_libraries(${name} PUBLIC ${AREA_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY RUNNER_AREAS ${name})
endfunction()

# tests/fuzz/<name>_fuzz.cpp become one libFuzzer program (clang only),
# fuzz_all, linked once with every area (a link per target took most of a
# 2-core build); build-fuzz/<name>_fuzz is a link to it, and the program runs
# the target its own name says. Seed corpora sit in tests/fuzz/corpus/<name>/.
function(runner_add_fuzz_targets)
  get_property(areas GLOBAL PROPERTY RUNNER_AREAS)
  runner_fuzz_entry_table(fuzz_all sources units generated FuzzTargets.cpp)
  add_executable(fuzz_all ${units} ${generated} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay/FuzzAllMain.cpp)
  target_include_directories(fuzz_all PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
  target_compile_options(fuzz_all PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_all PRIVATE -fsanitize=fuzzer)
  # Static libraries are searched once each; a group resolves upward needs.
  # The built-in calls target starts a whole game, so it needs the areas'
  # composition root too.
  target_link_libraries(fuzz_all PRIVATE runner_composition -Wl,--start-group ${areas} -Wl,--end-group)
  set(targets "")
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_custom_target(${name} COMMAND ${CMAKE_COMMAND} -E create_symlink fuzz_all ${PROJECT_BINARY_DIR}/${name}
                      DEPENDS fuzz_all VERBATIM)
    list(APPEND targets ${name})
  endforeach()
  add_custom_target(fuzz_targets DEPENDS ${targets})
endfunction()

# Compiles every tests/fuzz/*_fuzz.cpp of <target> with its entry points
# renamed, in units of a few targets each (runner_macro_units), and writes
# <file>, the table of targets by name (fuzz/replay/FuzzReplay.h). Sets
# <sources_var> to the targets' sources, <units_var> to what <target>
# compiles of them and <generated_var> to the table's path.
function(runner_fuzz_entry_table target sources_var units_var generated_var file)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  set(table "")
  set(decls "")
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    string(APPEND decls
      "extern \"C\" int FuzzReplay_${name}_TestOneInput(const uint8_t*, size_t);\n"
      "extern \"C\" int FuzzReplay_${name}_Initialize(int*, char***) __attribute__((weak));\n")
    string(APPEND table "    {\"${name}\", FuzzReplay_${name}_TestOneInput, FuzzReplay_${name}_Initialize},\n")
  endforeach()
  runner_macro_units(units ${target} BATCH 16 SOURCES ${sources} DEFINES
    "LLVMFuzzerTestOneInput=FuzzReplay_@name@_TestOneInput" "LLVMFuzzerInitialize=FuzzReplay_@name@_Initialize")
  set(generated ${PROJECT_BINARY_DIR}/${file})
  file(CONFIGURE OUTPUT ${generated} CONTENT
"// Generated from tests/fuzz/*_fuzz.cpp.
#include \"fuzz/replay/FuzzReplay.h\"
${decls}
const FuzzReplayTarget g_FuzzReplayTargets[] = {
${table}    {nullptr, nullptr, nullptr},
};
")
  set(${sources_var} ${sources} PARENT_SCOPE)
  set(${units_var} ${units} PARENT_SCOPE)
  set(${generated_var} ${generated} PARENT_SCOPE)
endfunction()

# One precompiled GoogleTest and GoogleMock header shared by every test
# program (made once rather than once per program). A program that reuses it
# must compile with the same options: -Winvalid-pch (added by CMake) and
# -Werror turn a mismatch into an error.
function(runner_use_test_pch target)
  if(NOT TARGET runner_test_pch)
    set(stub ${PROJECT_BINARY_DIR}/generated/TestPch.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// The shared precompiled test header is made from this unit.\n")
    add_library(runner_test_pch OBJECT ${stub})
    target_link_libraries(runner_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(runner_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    runner_test_options(runner_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM runner_test_pch)
endfunction()

# Options of test code: unoptimised in the sanitizer builds (cheaper to
# compile; the code under test keeps its optimisation), and fixtures in
# anonymous namespaces are fine in a unit made of main files. Its memory
# accesses are checked by calls into the address sanitizer rather than
# inline: the same checks in smaller code (a test unit about 5 % quicker to
# compile), and test code is seldom where the time of a run goes. Test code
# itself goes without the undefined-behaviour checks and the checks of
# locals used after their scope, which the code under test keeps: each
# makes a test unit about a fifth quicker to compile.
function(runner_test_options target)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage $<$<CONFIG:Check>:-O0>
                         $<$<BOOL:${RUNNER_SANITIZE}>:--param=asan-instrumentation-with-call-threshold=0>
                         $<$<BOOL:${RUNNER_SANITIZE}>:-fno-sanitize=undefined>
                         $<$<BOOL:${RUNNER_SANITIZE}>:-fno-sanitize-address-use-after-scope>)
  target_compile_definitions(${target} PRIVATE RUNNER_TEST_PYTHON="${RUNNER_TEST_PYTHON}")
  # GCC 12 reports false bounds and overread warnings inside libstdc++'s
  # string and vector copies once test units are optimised; the runner's
  # own code keeps them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow)
  endif()
endfunction()

# The Python the tests start their peers and fake sites with: the system's,
# which scripts/install-deps.sh installs with the packages the peers import,
# before one on the path (a version manager's shim there costs about 0.4 s of
# shell scripts per start).
find_program(RUNNER_TEST_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH
             DOC "The Python 3 the tests start their peers with")
find_program(RUNNER_TEST_PYTHON python3)
if(NOT RUNNER_TEST_PYTHON)
  set(RUNNER_TEST_PYTHON python3) # the tests that need it report its absence
endif()

# A GoogleTest program whose every case some CTest entry must run
# (runner_add_case_check).
function(runner_add_test_program target)
  set_property(GLOBAL APPEND PROPERTY RUNNER_TEST_PROGRAMS ${target})
endfunction()

# The CTest entry TestCasesRegistered fails, naming each case, when a case of
# a test program is run by no CTest entry (scripts/check-test-cases.py): a
# suite left out of every list never runs in `make test`. Called after every
# program and entry is declared.
function(runner_add_case_check)
  get_property(programs GLOBAL PROPERTY RUNNER_TEST_PROGRAMS)
  set(lines "")
  foreach(program ${programs})
    string(APPEND lines "$<TARGET_FILE:${program}>\n")
  endforeach()
  set(list_file ${PROJECT_BINARY_DIR}/test-programs.txt)
  file(GENERATE OUTPUT ${list_file} CONTENT "${lines}")
  add_test(NAME TestCasesRegistered
           COMMAND ${RUNNER_TEST_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/check-test-cases.py ${PROJECT_BINARY_DIR}
                   ${list_file} ${CMAKE_CTEST_COMMAND})
  set_tests_properties(TestCasesRegistered PROPERTIES TIMEOUT 120)
  # The check's own rules on fake programs: filters, shards, scripts.
  add_test(NAME TestCasesCheckRules
           COMMAND ${RUNNER_TEST_PYTHON} ${PROJECT_SOURCE_DIR}/tests/support/check_test_cases_test.py
                   ${CMAKE_CTEST_COMMAND})
  set_tests_properties(TestCasesCheckRules PROPERTIES TIMEOUT 120)
  # The unlinked check's rules for virtual functions on a compiled object
  # and on source texts.
  add_test(NAME UnlinkedCheckRules
           COMMAND ${RUNNER_TEST_PYTHON} ${PROJECT_SOURCE_DIR}/tests/support/check_unlinked_test.py)
  set_tests_properties(UnlinkedCheckRules PROPERTIES TIMEOUT 120)
endfunction()

# tests/<area>/*.cpp become one GoogleTest executable, <area>_tests.
# THREADED <path>...: the ThreadSanitizer build compiles only these folders
# and files (under tests/<area>/), the suites that start threads; the other
# builds check that no other file's suite starts one.
# PEER_THREADS <path>...: files whose only threads are peers answering a
# runner started as a child program. The ThreadSanitizer build leaves them
# out, as the threads under test are the runner's, which in-process suites
# check; building the whole runner under it for them would cost minutes.
function(runner_add_tests name)
  cmake_parse_arguments(TESTS "" "" "THREADED;PEER_THREADS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(RUNNER_TSAN AND TESTS_THREADED)
    set(threaded "")
    foreach(src ${sources})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests/${name} ${src})
      foreach(path ${TESTS_THREADED})
        string(FIND "${rel}/" "${path}/" at)
        if(rel STREQUAL path OR at EQUAL 0)
          list(APPEND threaded ${src})
        endif()
      endforeach()
    endforeach()
    if(NOT threaded)
      message(FATAL_ERROR "${name}_tests: no test file under THREADED ${TESTS_THREADED}")
    endif()
    set(sources ${threaded})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  runner_add_test_program(${name}_tests)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${name} GTest::gtest GTest::gtest_main GTest::gmock)
  # GoogleTest and GoogleMock headers dominate the cost of a test file: parse
  # them once for every program.
  runner_use_test_pch(${name}_tests)
  # Most of a test file's cost is code generation for GoogleTest's templates:
  # the files of one folder are compiled as one unit, so each instantiation
  # is generated once per folder. File-local names (anonymous namespaces,
  # statics) must therefore differ between the test files of a folder; a file
  # listed in tests/StandaloneTests.cmake is still compiled on its own.
  if(RUNNER_UNITY_TESTS)
    include(${PROJECT_SOURCE_DIR}/tests/StandaloneTests.cmake)
    set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    foreach(src ${sources})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${src})
      if(rel IN_LIST RUNNER_STANDALONE_TESTS)
        continue()
      endif()
      get_filename_component(folder ${rel} DIRECTORY)
      string(MAKE_C_IDENTIFIER "${folder}" group)
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${group})
    endforeach()
  endif()
  runner_test_options(${name}_tests)
  runner_check_runner_options(${name}_tests)
  if(TESTS_THREADED AND NOT RUNNER_TSAN)
    runner_check_threaded_files(${name} ${TESTS_THREADED} ${TESTS_PEER_THREADS})
  endif()
  if(RUNNER_CTEST_PER_CASE)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  else()
    # A few processes per program, each running its share of the cases:
    # a process per case costs more in start-up than most cases take.
    math(EXPR last "${RUNNER_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_tests.shard${shard} COMMAND ${name}_tests --gtest_brief=1)
      set_tests_properties(${name}_tests.shard${shard} PROPERTIES TIMEOUT 600 ENVIRONMENT
        "GTEST_TOTAL_SHARDS=${RUNNER_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  endif()
endfunction()

# Every test of the program fails when it leaves the runner's options
# changed (tests/support/RunnerOptionsCheck.cpp): later tests of the process
# would run under them.
function(runner_check_runner_options target)
  if(NOT TARGET runner_options_check)
    add_library(runner_options_check OBJECT ${PROJECT_SOURCE_DIR}/tests/support/RunnerOptionsCheck.cpp)
    target_link_libraries(runner_options_check PRIVATE core GTest::gtest)
    runner_use_test_pch(runner_options_check)
    runner_test_options(runner_options_check)
  endif()
  target_link_libraries(${target} PRIVATE runner_options_check)
endfunction()

# A program with a THREADED list fails, outside the ThreadSanitizer build,
# when a suite of a file not in the list starts a thread
# (tests/support/ThreadedFilesCheck.cpp); the list is written into a unit of
# its own.
function(runner_check_threaded_files name)
  if(NOT TARGET runner_threaded_files_check)
    add_library(runner_threaded_files_check OBJECT ${PROJECT_SOURCE_DIR}/tests/support/ThreadedFilesCheck.cpp)
    target_link_libraries(runner_threaded_files_check PRIVATE GTest::gtest)
    runner_use_test_pch(runner_threaded_files_check)
    runner_test_options(runner_threaded_files_check)
  endif()
  set(entries "")
  foreach(path ${ARGN})
    string(APPEND entries "    \"${path}\",\n")
  endforeach()
  set(table ${PROJECT_BINARY_DIR}/generated/${name}_ThreadedTestPaths.cpp)
  file(CONFIGURE OUTPUT ${table} CONTENT
"// Generated from the THREADED list of ${name}_tests in CMakeLists.txt.
extern const char* const g_ThreadedTestsFolder = \"${PROJECT_SOURCE_DIR}/tests/${name}/\";
extern const char* const g_ThreadedTestPaths[] = {
${entries}    nullptr,
};
")
  set_source_files_properties(${table} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${name}_tests PRIVATE ${table})
  target_link_libraries(${name}_tests PRIVATE runner_threaded_files_check)
endfunction()

# Every fuzz target built as an ordinary program, fuzz_replay, that runs each
# target on its seed corpus (a regression test per target, under whatever
# sanitizers the build has). Each source is compiled with its entry points
# renamed so that all targets share one link.
function(runner_add_fuzz_replay)
  get_property(areas GLOBAL PROPERTY RUNNER_AREAS)
  runner_fuzz_entry_table(fuzz_replay sources units generated FuzzReplayTargets.cpp)
  add_executable(fuzz_replay ${units} ${generated}
                 ${PROJECT_SOURCE_DIR}/tests/fuzz/replay/FuzzReplayMain.cpp)
  target_include_directories(fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_replay PRIVATE runner_composition -Wl,--start-group ${areas} -Wl,--end-group)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" corpus ${name})
    add_test(NAME FuzzCorpus.${name}
             COMMAND fuzz_replay ${name} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${corpus})
    set_tests_properties(FuzzCorpus.${name} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# A GoogleTest suite of a test program also registered as a CTest test of its
# own name, so `ctest -R <suite>` finds it.
function(runner_add_named_test program suite)
  if(TARGET ${program})
    add_test(NAME ${suite} COMMAND ${program} --gtest_brief=1 --gtest_filter=${suite}.*)
    # The program's shards leave the suite to this test: they ran it a second
    # time (ProfileDump, 34 s). The ThreadSanitizer run keeps them whole, as
    # it runs the shards alone.
    if(NOT RUNNER_TSAN AND NOT RUNNER_CTEST_PER_CASE)
      set_property(GLOBAL APPEND PROPERTY RUNNER_NAMED_SUITES_${program} "${suite}.*")
      get_property(named GLOBAL PROPERTY RUNNER_NAMED_SUITES_${program})
      list(JOIN named ":" filter)
      math(EXPR last "${RUNNER_TEST_SHARDS} - 1")
      foreach(shard RANGE ${last})
        set_tests_properties(${program}.shard${shard} PROPERTIES ENVIRONMENT
          "GTEST_TOTAL_SHARDS=${RUNNER_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};GTEST_FILTER=-${filter}")
      endforeach()
    endif()
  endif()
endfunction()
