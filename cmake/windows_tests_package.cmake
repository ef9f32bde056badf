# SPDX-License-Identifier: MIT
# The Windows test suite as a zip to run on a Windows machine:
# `cmake --build build-windows --target tests_zip` leaves
# build-windows/mbwire-<version>-win64-tests.zip (scripts/windows.sh makes it
# with the packages). It holds every test program that ctest runs, the DLLs
# they import (found as the program's are, cmake/windows_runtime_dlls.cmake),
# Qt's offscreen and windows platforms and the windowsvista style, the fonts
# of the offscreen platform, and run-tests.cmd, written from ctest's own list
# of tests when the zip is made (cmake/windows_tests_zip.cmake), so that a
# test added to ctest is in the zip without further ado.
#
# Included from cmake/windows.cmake; the rest runs once the whole tree is
# configured, when every test program is known.

# run-tests.cmd runs each test through this, which ends it after ctest's
# time limit; linked statically, it needs no DLL.
add_executable(timed_run ${PROJECT_SOURCE_DIR}/tests/windows/timed_run.cpp)
set_target_properties(timed_run PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_link_libraries(timed_run PRIVATE mbwire_warnings)
target_link_options(timed_run PRIVATE -static)

# Qt's offscreen platform on Windows reads its fonts only from QT_QPA_FONTDIR
# (it takes FreeType's database, not Windows' own), so the zip brings the
# faces the tests have under Wine and on Linux (tests/wine/wine_prefix.sh).
set(MBWIRE_TEST_FONTS
    /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf)
set(MBWIRE_TEST_FONTS_LICENCE /usr/share/doc/fonts-dejavu-core/copyright)

function(mbwire_tests_zip_target)
    # The executables of every directory: the zip takes those ctest runs,
    # and they must be built before it is made.
    set(directories ${PROJECT_SOURCE_DIR})
    set(programs)
    while(directories)
        list(POP_FRONT directories directory)
        get_directory_property(subdirectories DIRECTORY ${directory} SUBDIRECTORIES)
        list(APPEND directories ${subdirectories})
        get_directory_property(targets DIRECTORY ${directory} BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
            if(type STREQUAL EXECUTABLE AND NOT excluded)
                list(APPEND programs ${target})
            endif()
        endforeach()
    endwhile()

    set(plugins)
    foreach(plugin IN ITEMS Qt6::QOffscreenIntegrationPlugin Qt6::QWindowsIntegrationPlugin
                            Qt6::QWindowsVistaStylePlugin)
        get_target_property(location ${plugin} IMPORTED_LOCATION_RELEASE)
        if(NOT location)
            message(FATAL_ERROR "${plugin} has no Release DLL in the toolchain's Qt")
        endif()
        get_target_property(type ${plugin} QT_PLUGIN_TYPE)
        list(APPEND plugins "${type}/${location}")
    endforeach()

    find_program(MBWIRE_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
    set(config ${CMAKE_BINARY_DIR}/tests-zip-config.cmake)
    set(dll_dirs "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" ${MBWIRE_MINGW_DLL_DIRS})
    string(CONFIGURE [=[
set(BUILD_DIR "@CMAKE_BINARY_DIR@")
set(SOURCE_DIR "@PROJECT_SOURCE_DIR@")
set(VERSION "@PROJECT_VERSION@")
set(CTEST "@CMAKE_CTEST_COMMAND@")
set(EMULATOR "@CMAKE_CROSSCOMPILING_EMULATOR@")
set(OBJDUMP "@MBWIRE_OBJDUMP@")
set(STRIP "@CMAKE_STRIP@")
set(DLL_DIRS "@dll_dirs@")
set(SYSTEM_DLL_DIR "@MBWIRE_SYSTEM_DLL_DIR@")
set(PLUGINS "@plugins@")
set(FONTS "@MBWIRE_TEST_FONTS@")
set(FONTS_LICENCE "@MBWIRE_TEST_FONTS_LICENCE@")
set(TIMED_RUN "$<TARGET_FILE:timed_run>")
]=] settings @ONLY)
    file(GENERATE OUTPUT ${config} CONTENT "${settings}")
    add_custom_target(tests_zip
        COMMAND ${CMAKE_COMMAND} -DCONFIG=${config}
                -P ${PROJECT_SOURCE_DIR}/cmake/windows_tests_zip.cmake
        COMMENT "Making mbwire-${PROJECT_VERSION}-win64-tests.zip"
        VERBATIM)
    add_dependencies(tests_zip ${programs})
endfunction()
cmake_language(DEFER CALL mbwire_tests_zip_target)
