# One static library per area: src/<area>/*.cpp plus the back ends in
# src/<area>/<backend>/*.cpp. Entry points (main.cpp) stay out of the library.
function(runner_add_area name)
  cmake_parse_arguments(AREA "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${name}/*.c)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(AREA_DEPS)
    target_link_libraries(${name} PUBLIC ${AREA_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY RUNNER_AREAS ${name})
endfunction()

# tests/fuzz/<name>_fuzz.cpp become libFuzzer programs (clang only), linked
# with every area; their seed corpora sit in tests/fuzz/corpus/<name>/.
function(runner_add_fuzz_targets)
  get_property(areas GLOBAL PROPERTY RUNNER_AREAS)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  set(targets "")
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # Static libraries are searched once each; a group resolves upward needs.
    target_link_libraries(${name} PRIVATE -Wl,--start-group ${areas} -Wl,--end-group)
    list(APPEND targets ${name})
  endforeach()
  add_custom_target(fuzz_targets DEPENDS ${targets})
endfunction()

# tests/<area>/*.cpp become one GoogleTest executable, <area>_tests.
function(runner_add_tests name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${name} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
