# SPDX-License-Identifier: MIT
# Makes build-windows/mbwire-<version>-win64-tests.zip (the target tests_zip
# of cmake/windows_tests_package.cmake runs this with -DCONFIG=<its settings>
# -P). The tests are ctest's own (`ctest --show-only=json-v1`), each taken as
# ctest runs it under Wine and turned back into what it is on Windows:
#   - the program: the .exe of the build that Wine runs (the word after
#     ctest's emulator, tests/wine/run_under_wine.sh, in its command; the
#     first word without one), copied to the zip's top folder with every
#     other program;
#   - its arguments: a file of the build becomes its path in the zip,
#     relative to the zip's folder, where run-tests.cmd runs every test (a
#     path with a drive letter would not do: Qt splits QT_QPA_PLATFORM's
#     arguments at each ':');
#   - its environment: Wine's own entries (the prefix, WINEDEBUG,
#     WINEDLLOVERRIDES, WINEPATH) are dropped, as is the peer launcher of
#     the Linux side, which Windows has not; WINEQT_<name>, Qt's variables as
#     Wine passes them, is QT_<name> again; QT_QPA_FONTDIR is the zip's fonts;
#   - its time limit: ctest's (TIMEOUT, or ctest's default of 1500 s), kept
#     by timed_run.exe (tests/windows/timed_run.cpp);
#   - tests with no program of the build (the Wine prefix and the peer
#     launcher, Linux commands around the tests) are left out.
# A test property that run-tests.cmd would not follow stops the zip.

cmake_minimum_required(VERSION 3.21)
include(${CONFIG})

set(name mbwire-${VERSION}-win64-tests)
set(work ${BUILD_DIR}/tests-zip)
set(stage ${work}/${name})
file(REMOVE_RECURSE ${work} ${BUILD_DIR}/${name}.zip)
file(MAKE_DIRECTORY ${stage})

execute_process(COMMAND ${CTEST} --show-only=json-v1 WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE json RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "ctest --show-only=json-v1 failed in ${BUILD_DIR}")
endif()

# Entries of the tests' environment that are Wine's, or the Linux side's.
set(dropped_variables WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEPATH MBWIRE_PEER_LAUNCHER)
# Properties whose meaning run-tests.cmd does not carry out.
set(unfollowed_properties WILL_FAIL SKIP_RETURN_CODE SKIP_REGULAR_EXPRESSION
                          PASS_REGULAR_EXPRESSION FAIL_REGULAR_EXPRESSION)

set(programs)  # the test programs, by their path in the build
set(files)     # other files of the build, by their path relative to it
set(TESTS "")  # run-tests.cmd's lines, a block per test
set(left_out)
set(count 0)

# The build's folder as a regular expression.
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" build_pattern "${BUILD_DIR}")

# The text with every path of the build in it made relative to the build
# (the zip's layout), each such file noted in `files`.
function(zip_paths var text)
    string(REGEX MATCHALL "${build_pattern}/[^;:, ]+" paths "${text}")
    foreach(path IN LISTS paths)
        file(RELATIVE_PATH relative ${BUILD_DIR} ${path})
        if(NOT EXISTS ${path})
            message(FATAL_ERROR "${path}, named by a test, does not exist")
        endif()
        string(REPLACE "${path}" "${relative}" text "${text}")
        list(APPEND files ${relative})
    endforeach()
    set(files ${files} PARENT_SCOPE)
    set(${var} "${text}" PARENT_SCOPE)
endfunction()

# cmd.exe expands % even inside quotes, and a " cannot be quoted.
function(check_cmd_text test text)
    if(text MATCHES "[\"%\r\n]")
        message(FATAL_ERROR "test ${test}: run-tests.cmd cannot pass '${text}' as it is")
    endif()
endfunction()

# run-tests.cmd's line that sets one entry of ctest's environment, or
# nothing for an entry of Wine's or of the Linux side.
function(cmd_set_line var test entry)
    set(${var} "" PARENT_SCOPE)
    string(FIND "${entry}" "=" equals)
    if(equals LESS 1)
        message(FATAL_ERROR "test ${test}: '${entry}' is not NAME=value")
    endif()
    string(SUBSTRING "${entry}" 0 ${equals} variable)
    math(EXPR value_start "${equals} + 1")
    string(SUBSTRING "${entry}" ${value_start} -1 value)
    if(variable IN_LIST dropped_variables)
        return()
    endif()
    string(REGEX REPLACE "^WINEQT_" "QT_" variable "${variable}")
    if(variable STREQUAL QT_QPA_FONTDIR)
        set(value "%here%fonts")
    else()
        zip_paths(value "${value}")
        check_cmd_text(${test} "${value}")
    endif()
    set(files ${files} PARENT_SCOPE)
    set(${var} "set \"${variable}=${value}\"\n" PARENT_SCOPE)
endfunction()

string(JSON test_count LENGTH "${json}" tests)
math(EXPR last "${test_count} - 1")
foreach(index RANGE ${last})
    string(JSON test GET "${json}" tests ${index} name)
    if(NOT test MATCHES "^[A-Za-z0-9_.-]+$")
        message(FATAL_ERROR "test '${test}': run-tests.cmd takes names of letters, digits, _ . - only")
    endif()
    string(JSON command_length ERROR_VARIABLE no_command LENGTH "${json}" tests ${index} command)
    if(no_command)
        list(APPEND left_out ${test})
        continue()
    endif()

    # The program is the word after the emulator (before it, xvfb-run for a
    # display), or the first word where there is no emulator.
    math(EXPR last_word "${command_length} - 1")
    set(start 0)
    if(EMULATOR)
        set(start ${command_length})
        foreach(word_index RANGE ${last_word})
            string(JSON word GET "${json}" tests ${index} command ${word_index})
            if(word STREQUAL EMULATOR)
                math(EXPR start "${word_index} + 1")
                break()
            endif()
        endforeach()
    endif()
    set(program)
    if(start LESS command_length)
        string(JSON word GET "${json}" tests ${index} command ${start})
        if(word MATCHES "^${build_pattern}/.*\\.[eE][xX][eE]$")
            get_filename_component(program ${word} NAME)
            list(APPEND programs ${word})
        endif()
    endif()
    if(NOT program)
        list(APPEND left_out ${test})
        continue()
    endif()
    set(arguments)
    math(EXPR word_index "${start} + 1")
    while(word_index LESS command_length)
        string(JSON word GET "${json}" tests ${index} command ${word_index})
        zip_paths(word "${word}")
        check_cmd_text(${test} "${word}")
        string(APPEND arguments " \"${word}\"")
        math(EXPR word_index "${word_index} + 1")
    endwhile()

    set(environment "")
    set(disabled OFF)
    set(timeout 1500)
    string(JSON property_count ERROR_VARIABLE no_properties LENGTH "${json}" tests ${index} properties)
    if(no_properties)
        set(property_count 0)
    endif()
    set(property_index 0)
    while(property_index LESS property_count)
        string(JSON property GET "${json}" tests ${index} properties ${property_index} name)
        if(property STREQUAL ENVIRONMENT)
            string(JSON entry_count LENGTH "${json}" tests ${index} properties ${property_index} value)
            set(entry_index 0)
            while(entry_index LESS entry_count)
                string(JSON entry GET "${json}" tests ${index} properties ${property_index} value ${entry_index})
                cmd_set_line(line ${test} "${entry}")
                string(APPEND environment "${line}")
                math(EXPR entry_index "${entry_index} + 1")
            endwhile()
        elseif(property STREQUAL TIMEOUT)
            # Seconds, perhaps with a fraction: whole seconds, rounded up.
            string(JSON value GET "${json}" tests ${index} properties ${property_index} value)
            if(value MATCHES "^([0-9]+)(\\.0*)?$")
                set(timeout ${CMAKE_MATCH_1})
            elseif(value MATCHES "^([0-9]+)\\.[0-9]+$")
                math(EXPR timeout "${CMAKE_MATCH_1} + 1")
            else()
                message(FATAL_ERROR "test ${test}: TIMEOUT ${value} is not a number of seconds")
            endif()
        elseif(property STREQUAL DISABLED)
            string(JSON disabled GET "${json}" tests ${index} properties ${property_index} value)
        elseif(property IN_LIST unfollowed_properties)
            message(FATAL_ERROR "test ${test} has ${property}, which run-tests.cmd does not follow")
        endif()
        math(EXPR property_index "${property_index} + 1")
    endwhile()
    if(disabled)
        list(APPEND left_out ${test})
        continue()
    endif()

    set(block "call :selected ${test} %*\nif \"%run%\"==\"0\" goto after_${test}\nsetlocal\n")
    string(APPEND block "${environment}"
           "\"%here%timed_run.exe\" ${timeout} \"%here%${program}\"${arguments}"
           " >\"results\\${test}.txt\" 2>&1\n"
           "call :result ${test} %errorlevel%\n"
           "endlocal & set \"passed=%passed%\" & set \"failed=%failed%\" & set \"skipped=%skipped%\"\n"
           ":after_${test}\n")
    string(APPEND TESTS "${block}\n")
    math(EXPR count "${count} + 1")
endforeach()

# The programs, each once, beside their DLLs; the other files where the
# tests name them.
list(APPEND programs ${TIMED_RUN})
list(REMOVE_DUPLICATES programs)
list(REMOVE_DUPLICATES files)
set(importers)
foreach(path IN LISTS programs)
    get_filename_component(file_name ${path} NAME)
    if(EXISTS ${stage}/${file_name})
        message(FATAL_ERROR "two test programs are named ${file_name}")
    endif()
    file(COPY ${path} DESTINATION ${stage})
    list(APPEND importers ${file_name})
endforeach()
foreach(relative IN LISTS files)
    if(relative MATCHES "\\.[eE][xX][eE]$")
        get_filename_component(file_name ${relative} NAME)
        if(NOT relative STREQUAL file_name)
            message(FATAL_ERROR "${relative}: a program named by a test must lie in the build's top folder")
        endif()
        file(COPY ${BUILD_DIR}/${relative} DESTINATION ${stage})
        list(APPEND importers ${relative})
    else()
        get_filename_component(directory ${relative} DIRECTORY)
        file(COPY ${BUILD_DIR}/${relative} DESTINATION ${stage}/${directory})
    endif()
endforeach()
list(REMOVE_DUPLICATES importers)
foreach(plugin IN LISTS PLUGINS)
    string(FIND "${plugin}" "/" slash)
    string(SUBSTRING "${plugin}" 0 ${slash} type)
    math(EXPR path_start "${slash} + 1")
    string(SUBSTRING "${plugin}" ${path_start} -1 path)
    get_filename_component(file_name ${path} NAME)
    file(COPY ${path} DESTINATION ${stage}/${type})
    list(APPEND importers ${type}/${file_name})
endforeach()

# The DLLs from the import tables, as for the program's own packages.
set(CMAKE_INSTALL_PREFIX ${stage})
set(CMAKE_INSTALL_DO_STRIP ON)
set(MBWIRE_OBJDUMP ${OBJDUMP})
set(MBWIRE_STRIP ${STRIP})
set(MBWIRE_DLL_DIRS ${DLL_DIRS})
set(MBWIRE_SYSTEM_DLL_DIR ${SYSTEM_DLL_DIR})
set(MBWIRE_IMPORTERS ${importers})
set(CMAKE_INSTALL_MESSAGE NEVER)
unset(ENV{DESTDIR})
include(${SOURCE_DIR}/cmake/windows_runtime_dlls.cmake)

foreach(font IN LISTS FONTS FONTS_LICENCE)
    if(NOT EXISTS ${font})
        message(FATAL_ERROR "${font} is missing: run scripts/deps.sh fonts-dejavu-core")
    endif()
endforeach()
file(COPY ${FONTS} DESTINATION ${stage}/fonts)
configure_file(${FONTS_LICENCE} ${stage}/fonts/copyright.txt COPYONLY)

set(TEST_COUNT ${count})
# With Windows' line ends throughout: cmd.exe can miss a label in a file
# with Linux's.
file(READ ${SOURCE_DIR}/tests/windows/run-tests.cmd.in template)
string(CONFIGURE "${template}" script @ONLY)
string(REPLACE "\r\n" "\n" script "${script}")
string(REPLACE "\n" "\r\n" script "${script}")
file(WRITE ${stage}/run-tests.cmd "${script}")

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${BUILD_DIR}/${name}.zip --format=zip ${name}
                WORKING_DIRECTORY ${work} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "zipping ${stage} failed")
endif()
list(JOIN left_out ", " left_out_text)
message(STATUS "${name}.zip: ${count} tests in run-tests.cmd; "
               "left out, as Linux commands around the tests under Wine: ${left_out_text}")
