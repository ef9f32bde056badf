# SPDX-License-Identifier: MIT
# The build for 64-bit Windows: MinGW-w64 on Linux with the toolchain of
# cmake/windows-toolchain/ (scripts/windows.sh brings its Qt and zstd), and the
# tests run under Wine on the same machine. What the Windows build does
# otherwise than the Linux one is here; each directory only picks its
# platform's sources and leaves out what is about Linux itself.

if(NOT MINGW)
    message(FATAL_ERROR "mbwire builds for Windows with MinGW-w64 "
                        "(cmake/windows-toolchain/mingw-w64-x86_64-posix.cmake)")
endif()

# zstd: the static library of the toolchain's package.
find_package(zstd CONFIG REQUIRED)
add_library(mbwire_zstd INTERFACE)
target_link_libraries(mbwire_zstd INTERFACE zstd::libzstd_static)

# Hardening of an optimised build: the checks that the stack protector and
# _FORTIFY_SOURCE compile in call into MinGW's libssp, linked statically into
# each target named after the executable (and whatever links them) so that
# no DLL is added; the executable gets address space layout randomisation,
# 64-bit included, and no execution of data, the PE counterparts of ELF's
# read-only relocations and immediate binding.
function(mbwire_harden_for_windows executable)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libssp.a
                    OUTPUT_VARIABLE ssp OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${ssp}")
        message(FATAL_ERROR "MinGW's libssp.a not found")
    endif()
    foreach(target IN LISTS ARGN)
        target_link_libraries(${target} PRIVATE ${ssp})
    endforeach()
    target_link_options(${executable} PRIVATE LINKER:--dynamicbase,--nxcompat,--high-entropy-va)
endfunction()

# The folders of MinGW's runtime DLLs (libstdc++, libgcc_s, libwinpthread),
# asked of the compiler: the tests find them there, and the packages take them.
set(MBWIRE_MINGW_DLL_DIRS)
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
        message(FATAL_ERROR "MinGW's ${dll} not found (run scripts/deps.sh g++-mingw-w64-x86-64-posix)")
    endif()
    get_filename_component(dll_dir "${dll_path}" DIRECTORY)
    get_filename_component(dll_dir "${dll_dir}" REALPATH)
    list(APPEND MBWIRE_MINGW_DLL_DIRS "${dll_dir}")
endforeach()
list(REMOVE_DUPLICATES MBWIRE_MINGW_DLL_DIRS)

# The tests as a zip to run on Windows itself, with run-tests.cmd
# (cmake/windows_tests_package.cmake).
if(BUILD_TESTING)
    include(${CMAKE_CURRENT_LIST_DIR}/windows_tests_package.cmake)
endif()

# ---- the tests under Wine
if(NOT BUILD_TESTING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
endif()

# A Windows path for a Linux one, through Wine's drive Z:, which is "/".
function(mbwire_wine_path var path)
    string(REPLACE "/" "\\" windows_path "Z:${path}")
    set(${var} "${windows_path}" PARENT_SCOPE)
endfunction()

# Where the tests find their DLLs: Qt's, and MinGW's runtime (libstdc++,
# libgcc_s, libwinpthread), asked of the compiler.
set(wine_dll_dirs)
mbwire_wine_path(qt_bin_dir "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
list(APPEND wine_dll_dirs "${qt_bin_dir}")
foreach(dll_dir IN LISTS MBWIRE_MINGW_DLL_DIRS)
    mbwire_wine_path(dll_dir "${dll_dir}")
    list(APPEND wine_dll_dirs "${dll_dir}")
endforeach()
list(REMOVE_DUPLICATES wine_dll_dirs)
# The same for whatever runs this build's programs under Wine outside ctest
# (scripts/bench.sh --wine): the value of WINEPATH.
list(JOIN wine_dll_dirs ";" wine_path)
file(WRITE ${CMAKE_BINARY_DIR}/wine-path.txt "${wine_path}\n")
# Kept out of lists until the last step, as each would split it at its ";".
string(REPLACE ";" "\\;" MBWIRE_WINE_DLL_PATH "${wine_dll_dirs}")

# A Wine prefix of this build's own, made new once per run (fonts-wine's
# fonts included: without them line edits show no text), with Wine's desktop
# on a private Xvfb, kept in use for the run by a program of its own, and
# ended with every program left in it after the run (tests/wine/). Each test
# runs there through run_under_wine.sh.
set(MBWIRE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/wine/run_under_wine.sh)
set(wine_prefix_script ${PROJECT_SOURCE_DIR}/tests/wine/wine_prefix.sh)
add_executable(hold_wine_prefix ${PROJECT_SOURCE_DIR}/tests/wine/hold_prefix.cpp)
set_target_properties(hold_wine_prefix PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_link_options(hold_wine_prefix PRIVATE -static)
add_test(NAME wine_prefix COMMAND sh ${wine_prefix_script} make ${MBWIRE_WINE_PREFIX}
                                  $<TARGET_FILE:hold_wine_prefix>)
add_test(NAME wine_prefix_end COMMAND sh ${wine_prefix_script} end ${MBWIRE_WINE_PREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_prefix_end PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# A second prefix, for the start-up benchmark, whose programs show real
# windows: its desktop must be made by its first program, on the display
# that program is given (a private Xvfb), as windows made in the tests'
# prefix, whose desktop the holder above made, fail to be created. Made like
# the tests' one, then left with nothing running in it.
set(MBWIRE_WINE_DISPLAY_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix-display)
add_test(NAME wine_display_prefix
         COMMAND sh -c "sh \"$0\" make \"$1\" \"$2\" && sh \"$0\" end \"$1\""
                 ${wine_prefix_script} ${MBWIRE_WINE_DISPLAY_PREFIX} $<TARGET_FILE:hold_wine_prefix>)
add_test(NAME wine_display_prefix_end COMMAND sh ${wine_prefix_script} end ${MBWIRE_WINE_DISPLAY_PREFIX})
set_tests_properties(wine_display_prefix PROPERTIES FIXTURES_SETUP wine_display TIMEOUT 300)
set_tests_properties(wine_display_prefix_end PROPERTIES FIXTURES_CLEANUP wine_display TIMEOUT 60)

# What every test under Wine runs with: the prefix, a quiet Wine that asks
# for neither Mono nor Gecko and writes no menu entries into the user's
# desktop, the DLLs (WINEPATH), QtTest's output on the standard error rather
# than the Windows debug log, and the fonts of Qt's offscreen platform
# (tests/wine/wine_prefix.sh says which).
set(MBWIRE_WINE_ENVIRONMENT
    "WINEPREFIX=${MBWIRE_WINE_PREFIX}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe="
    "WINEQT_FORCE_STDERR_LOGGING=1"
    "WINEQT_QPA_FONTDIR=C:/offscreen-fonts")

# The environment of a test under Wine: Qt's own variables reach a Windows
# program only as WINEQT_..., so each QT_ entry is passed so.
function(mbwire_wine_test_environment test)
    set(environment ${MBWIRE_WINE_ENVIRONMENT})
    foreach(entry IN LISTS ARGN)
        if(entry MATCHES "^QT_")
            string(PREPEND entry "WINE")
        endif()
        list(APPEND environment "${entry}")
    endforeach()
    set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "${environment};WINEPATH=${MBWIRE_WINE_DLL_PATH}"
        FIXTURES_REQUIRED wine)
endfunction()

# The same for a test whose programs show windows on the display it gives
# them: the second prefix.
function(mbwire_wine_display_test test)
    set(environment ${MBWIRE_WINE_ENVIRONMENT})
    list(FILTER environment EXCLUDE REGEX "^WINEPREFIX=")
    set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "WINEPREFIX=${MBWIRE_WINE_DISPLAY_PREFIX};${environment};WINEPATH=${MBWIRE_WINE_DLL_PATH}"
        FIXTURES_REQUIRED wine_display)
endfunction()
