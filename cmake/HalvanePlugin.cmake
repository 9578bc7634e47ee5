# halvane_add_plugin(<name>
#                    [PORTAL]                         its GTK part talks to the desktop
#                                                     portals through libportal
#                    [DEPENDS <package>...]           other packages this one uses
#                    [TEST_DEPENDS <package>...]      packages only its tests use
#                    [LIBRARIES <target>...]          what the portable part links
#                    [GTK_LIBRARIES <target>...]      what the GTK part links
#                    [TEST_LIBRARIES <target>...])    what the tests link besides
#
# Called from Plugins/<package>/CMakeLists.txt. From the folder layout
#
#   src/*.cpp          the portable part       -> halvane_plugin_<name>
#   src/gtk/*.cpp      the GTK part            -> halvane_plugin_<name>_gtk      (with HALVANE_WITH_GTK)
#   src/testing/*.cpp  the fakes               -> halvane_plugin_<name>_testing
#   tests/unit/*.cpp   unit tests on fakes     -> halvane_plugin_<name>_unit_tests   (ctest label "unit")
#   tests/gtk/*.cpp    tests of the GTK part   -> halvane_plugin_<name>_gtk_tests    (label "gtk")
#   tests/e2e/*.test.mjs  end-to-end tests, one ctest per file:
#                      <stem>.test.mjs         -> ctest plugin_<name>_e2e_<stem>     (label "e2e")
#   www/tests/*.js     page module tests       -> ctest plugin_<name>_page           (label "page")
#   www/tests/*.ts     a use of the page module's TypeScript declarations,
#                      compiled strictly      -> ctest plugin_<name>_types          (label "page")
#
# it makes the libraries and tests that exist ("<lib>_all" is what others link).
# A package is reached only by itself and by the packages and tests that
# depend on it: src/ is the public include folder of its library, and nothing
# puts every package on the include path. Plugins and services register
# themselves from static objects, so programs take these libraries whole
# (the `halvane` command links every package; a test links its own package
# and its dependencies).

set_property(GLOBAL PROPERTY HALVANE_PLUGIN_PACKAGES "")

# End-to-end tests drive build/bin/halvane on generated apps under a
# (virtual) display, through node's test runner: one ctest per file, so each
# has its own time-out and a failure names its file. They share the display
# and the test buses' names, so they run one at a time. Other modules in the
# folder are the files' helpers.
function(halvane_add_e2e_tests prefix folder)
  file(GLOB files CONFIGURE_DEPENDS ${folder}/*.test.mjs)
  foreach(file ${files})
    get_filename_component(stem ${file} NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" stem ${stem})
    add_test(NAME ${prefix}_${stem} COMMAND ${NODE_EXECUTABLE} --test ${file} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(${prefix}_${stem} PROPERTIES ENVIRONMENT "HALVANE_BIN=$<TARGET_FILE:halvane>"
                         TIMEOUT 600 RUN_SERIAL TRUE LABELS e2e)
  endforeach()
endfunction()

# Every static library here is referenced only through its "<lib>_all"
# wrapper, which links it whole: CMake refuses a library linked both whole
# and plainly in one program.
function(_halvane_wrap_whole lib)
  add_library(${lib}_all INTERFACE)
  target_link_libraries(${lib}_all INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
endfunction()

function(halvane_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "PORTAL" "" "DEPENDS;TEST_DEPENDS;LIBRARIES;GTK_LIBRARIES;TEST_LIBRARIES")
  set(lib halvane_plugin_${name})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})

  file(GLOB sources CONFIGURE_DEPENDS ${dir}/src/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "plugin package ${name}: no sources in ${dir}/src")
  endif()
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${dir}/src)
  target_link_libraries(${lib} PUBLIC halvane_core_all ${ARG_LIBRARIES})
  foreach(dep ${ARG_DEPENDS})
    target_link_libraries(${lib} PUBLIC halvane_plugin_${dep}_all)
  endforeach()
  halvane_target_defaults(${lib})
  _halvane_wrap_whole(${lib})
  set_property(GLOBAL APPEND PROPERTY HALVANE_PLUGIN_PACKAGES ${name})
  set_property(GLOBAL APPEND PROPERTY HALVANE_PLUGIN_LIBRARIES ${lib}_all)

  # Fakes, usable by other packages' tests.
  file(GLOB testing_sources CONFIGURE_DEPENDS ${dir}/src/testing/*.cpp)
  file(GLOB testing_headers CONFIGURE_DEPENDS ${dir}/src/testing/*.h)
  set(testing "")
  if(testing_sources)
    add_library(${lib}_testing STATIC ${testing_sources})
    target_link_libraries(${lib}_testing PUBLIC ${lib}_all halvane_testing)
    target_include_directories(${lib}_testing PUBLIC ${dir}/src/testing)
    halvane_target_defaults(${lib}_testing)
    _halvane_wrap_whole(${lib}_testing)
    set(testing ${lib}_testing_all)
  elseif(testing_headers)
    add_library(${lib}_testing_all INTERFACE)
    target_link_libraries(${lib}_testing_all INTERFACE ${lib}_all halvane_testing)
    target_include_directories(${lib}_testing_all INTERFACE ${dir}/src/testing)
    set(testing ${lib}_testing_all)
  endif()
  # A dependency's fakes and GTK part are named by generator expressions, which
  # CMake resolves once every package is read: the order of the add_subdirectory
  # lines does not matter.
  foreach(dep ${ARG_DEPENDS})
    if(testing)
      target_link_libraries(${testing} INTERFACE "$<TARGET_NAME_IF_EXISTS:halvane_plugin_${dep}_testing_all>")
    endif()
  endforeach()
  # What the tests link besides: the packages only they use, with their fakes.
  set(test_packages "")
  foreach(dep ${ARG_TEST_DEPENDS})
    list(APPEND test_packages halvane_plugin_${dep}_all "$<TARGET_NAME_IF_EXISTS:halvane_plugin_${dep}_testing_all>")
  endforeach()

  # Unit tests on the fakes.
  file(GLOB unit_tests CONFIGURE_DEPENDS ${dir}/tests/unit/*.cpp)
  if(unit_tests)
    add_executable(${lib}_unit_tests ${unit_tests})
    target_link_libraries(${lib}_unit_tests PRIVATE ${lib}_all ${testing} ${test_packages} halvane_test_support
                          ${ARG_TEST_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${lib}_unit_tests PRIVATE ${dir}/tests/unit)
    target_compile_definitions(${lib}_unit_tests PRIVATE HALVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    halvane_target_defaults(${lib}_unit_tests)
    gtest_discover_tests(${lib}_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()

  # Page module tests.
  file(GLOB page_tests CONFIGURE_DEPENDS ${dir}/www/tests/*.js ${dir}/www/tests/*.mjs)
  if(NODE_EXECUTABLE AND page_tests)
    add_test(NAME plugin_${name}_page COMMAND ${NODE_EXECUTABLE} --test ${dir}/www/tests/
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(plugin_${name}_page PROPERTIES LABELS page)
  endif()

  # The TypeScript declarations, checked by compiling an app's use of them
  # (tsc from Debian's node-typescript). A page test: the plain build runs it.
  file(GLOB type_checks CONFIGURE_DEPENDS ${dir}/www/tests/*.ts)
  find_program(TSC_EXECUTABLE tsc)
  if(TSC_EXECUTABLE AND type_checks)
    add_test(NAME plugin_${name}_types
             COMMAND ${TSC_EXECUTABLE} --noEmit --strict --lib dom,es2020 --target es2020 --module es2020
                     --moduleResolution node ${type_checks})
    set_tests_properties(plugin_${name}_types PROPERTIES LABELS page)
  endif()

  if(NOT HALVANE_WITH_GTK)
    return()
  endif()

  # The GTK part.
  if(ARG_PORTAL)
    pkg_check_modules(LIBPORTAL_GTK4 REQUIRED IMPORTED_TARGET libportal-gtk4)
    list(APPEND ARG_GTK_LIBRARIES PkgConfig::LIBPORTAL_GTK4)
  endif()
  file(GLOB gtk_sources CONFIGURE_DEPENDS ${dir}/src/gtk/*.cpp)
  set(gtk "")
  if(gtk_sources)
    add_library(${lib}_gtk STATIC ${gtk_sources})
    target_include_directories(${lib}_gtk PUBLIC ${dir}/src/gtk)
    target_link_libraries(${lib}_gtk PUBLIC ${lib}_all halvane_gtk_all ${ARG_GTK_LIBRARIES})
    foreach(dep ${ARG_DEPENDS})
      target_link_libraries(${lib}_gtk PUBLIC "$<TARGET_NAME_IF_EXISTS:halvane_plugin_${dep}_gtk_all>")
    endforeach()
    halvane_target_defaults(${lib}_gtk)
    _halvane_wrap_whole(${lib}_gtk)
    set(gtk ${lib}_gtk_all)
    set_property(GLOBAL APPEND PROPERTY HALVANE_PLUGIN_GTK_LIBRARIES ${lib}_gtk_all)
  endif()

  # Tests of the GTK part against real services.
  file(GLOB gtk_tests CONFIGURE_DEPENDS ${dir}/tests/gtk/*.cpp)
  if(gtk_tests)
    add_executable(${lib}_gtk_tests ${gtk_tests})
    target_link_libraries(${lib}_gtk_tests PRIVATE ${lib}_all ${gtk} ${testing} ${test_packages} halvane_gtk_all
                          halvane_test_support
                          ${ARG_TEST_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${lib}_gtk_tests PRIVATE ${dir}/tests/gtk ${CMAKE_SOURCE_DIR}/tests/gtk)
    target_compile_definitions(${lib}_gtk_tests PRIVATE HALVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    halvane_target_defaults(${lib}_gtk_tests)
    gtest_discover_tests(${lib}_gtk_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS gtk)
  endif()

  if(NODE_EXECUTABLE)
    halvane_add_e2e_tests(plugin_${name}_e2e ${dir}/tests/e2e)
  endif()
endfunction()
