# Flags every target of this project builds with.
add_library(zarvo_flags INTERFACE)
target_compile_options(zarvo_flags INTERFACE -Wall -Wextra -Werror -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 at -O2 and above reports impossible sizes inside libstdc++'s own std::string and
  # std::vector copies (GCC bugs 105329, 105545, 105651); the warnings are false there.
  target_compile_options(zarvo_flags INTERFACE -Wno-restrict -Wno-stringop-overflow)
endif()
if(ZARVO_SANITIZE)
  target_compile_options(zarvo_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                               -fno-omit-frame-pointer)
  target_link_options(zarvo_flags INTERFACE -fsanitize=address,undefined)
endif()

# zarvo_add_test(<target> LIBRARY <label> SOURCES <files...> LINKS <libs...>)
# One GoogleTest executable; each test is registered as Suite.Name and labelled by library.
function(zarvo_add_test target)
  cmake_parse_arguments(ARG "" "LIBRARY" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} zarvo_flags GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ZARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${ARG_LIBRARY})
  foreach(source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    set_property(GLOBAL APPEND PROPERTY ZARVO_TEST_SOURCES ${source})
  endforeach()
endfunction()

# zarvo_check_tests_registered()
# Fails the configuration when a `*_test.cpp` in a `tests/` folder of a library (or of a folder
# inside one) is in no zarvo_add_test, so that a test file cannot silently drop out of the build.
# Called once, after every folder has registered its tests.
function(zarvo_check_tests_registered)
  file(GLOB found CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/*/tests/*_test.cpp
       ${PROJECT_SOURCE_DIR}/*/*/tests/*_test.cpp)
  get_property(registered GLOBAL PROPERTY ZARVO_TEST_SOURCES)
  set(missing "")
  foreach(file IN LISTS found)
    if(NOT file IN_LIST registered)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      list(APPEND missing ${file})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " names)
    message(FATAL_ERROR "Test files built by no zarvo_add_test (register each in its folder's "
                        "CMakeLists.txt):\n  ${names}")
  endif()
endfunction()

# zarvo_add_e2e_test(<name> <file in testing/e2e> <VARIABLE=value...>)
# A Node test file that drives a program through WebDriver under Xvfb, labelled "xvfb"; only
# builds with automation answer WebDriver, so other builds register nothing.
function(zarvo_add_e2e_test name script)
  if(NOT ZARVO_AUTOMATION)
    return()
  endif()
  find_program(NODE_EXECUTABLE node)
  if(NOT NODE_EXECUTABLE)
    return()
  endif()
  # In a network namespace of its own where one can be made, so its listeners clash with no one.
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/testing/e2e/lib/netns.sh ${NODE_EXECUTABLE} --test
                   ${PROJECT_SOURCE_DIR}/testing/e2e/${script})
  # Alone: a web process starved of CPU by the other tests is taken for hung by the driver.
  set_tests_properties(${name} PROPERTIES
    LABELS xvfb
    RUN_SERIAL TRUE
    ENVIRONMENT "${ARGN};ZARVO_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts"
    TIMEOUT 600)
endfunction()
