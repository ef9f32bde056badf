# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and builds the .deb, checks that
# both lay out exactly the expected files, and runs Debian's checkers on what
# they hold: lintian on the package, desktop-file-validate on the menu entry,
# appstreamcli on the AppStream data. Any error or warning of any of them fails
# the check, and so does a checker that is missing (scripts/deps.sh installs
# them all).
# Run with -DBUILD_DIR=<build dir> -DWORK_DIR=<scratch dir> -DVERSION=<the project's version>.
set(expected
    bin/mbwire
    share/applications/org.mbwire.mbwire.desktop
    share/doc/mbwire/changelog.gz
    share/doc/mbwire/copyright
    share/icons/hicolor/128x128/apps/mbwire.png
    share/icons/hicolor/16x16/apps/mbwire.png
    share/icons/hicolor/22x22/apps/mbwire.png
    share/icons/hicolor/24x24/apps/mbwire.png
    share/icons/hicolor/256x256/apps/mbwire.png
    share/icons/hicolor/32x32/apps/mbwire.png
    share/icons/hicolor/48x48/apps/mbwire.png
    share/icons/hicolor/64x64/apps/mbwire.png
    share/icons/hicolor/scalable/apps/mbwire.svg
    share/man/man1/mbwire.1.gz
    share/metainfo/org.mbwire.mbwire.metainfo.xml)
list(SORT expected)

set(checkers_from_package
    dpkg-deb dpkg-deb
    dpkg-shlibdeps dpkg-dev
    lintian lintian
    desktop-file-validate desktop-file-utils
    appstreamcli appstream)
while(checkers_from_package)
    list(POP_FRONT checkers_from_package tool package)
    string(TOUPPER ${tool} var)
    string(REPLACE "-" "_" var ${var})
    find_program(${var} ${tool})
    if(NOT ${var})
        message(FATAL_ERROR "${tool} not found: run scripts/deps.sh ${package}")
    endif()
endwhile()

# Runs a checker. It passes when it exits with 0 and prints no line that
# matches `fault` (a regular expression; empty: no output at all).
function(run_checker name fault)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    # lintian's note on being run as root is no finding.
    string(REGEX REPLACE "[^\n]*running with root privileges is not recommended!\n?" "" err "${err}")
    set(report "${out}${err}")
    set(bad FALSE)
    if(NOT rc EQUAL 0)
        set(bad TRUE)
    elseif(fault STREQUAL "")
        if(NOT report STREQUAL "")
            set(bad TRUE)
        endif()
    else()
        string(REGEX MATCH "${fault}" found "${report}")
        if(found)
            set(bad TRUE)
        endif()
    endif()
    if(bad)
        message(FATAL_ERROR "${name} failed (exit status ${rc}):\n${report}")
    endif()
    message(STATUS "${name}: clean\n${report}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
file(GLOB_RECURSE installed RELATIVE ${WORK_DIR}/prefix ${WORK_DIR}/prefix/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed files differ:\n  got      ${installed}\n  expected ${expected}")
endif()

set(desktop_file ${WORK_DIR}/prefix/share/applications/org.mbwire.mbwire.desktop)
file(READ ${desktop_file} desktop)
foreach(line "Name=mbwire" "GenericName=Modbus/TCP test tool" "Categories=Network;"
             "Icon=mbwire" "Exec=mbwire" "X-AppVersion=${VERSION}")
    string(FIND "${desktop}" "${line}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "desktop entry lacks '${line}'")
    endif()
endforeach()
run_checker(desktop-file-validate "" ${DESKTOP_FILE_VALIDATE} ${desktop_file})
# The AppStream data on its own and together with the menu entry and icons
# it refers to; --strict fails on anything above a pedantic hint.
run_checker("appstreamcli validate-tree" "(^|\n) *[EWI]: " ${APPSTREAMCLI} validate-tree --no-net --strict
            ${WORK_DIR}/prefix)

execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/package
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${out}")
endif()
file(GLOB debs ${WORK_DIR}/package/mbwire_${VERSION}_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one mbwire_${VERSION} package, found: ${debs}")
endif()
execute_process(COMMAND ${DPKG_DEB} -c ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
set(packaged)
string(REPLACE "\n" ";" rows "${listing}")
foreach(row IN LISTS rows)
    if(row MATCHES "^-.* \\./usr/(.*)$")
        list(APPEND packaged ${CMAKE_MATCH_1})
    endif()
endforeach()
list(SORT packaged)
if(NOT packaged STREQUAL expected)
    message(FATAL_ERROR "packaged files differ:\n  got      ${packaged}\n  expected ${expected}")
endif()

# Dependencies come from the libraries the binary links, and the platform
# plugins are added by name; the Wayland plugin is recommended only.
execute_process(COMMAND ${DPKG_DEB} -f ${debs} Version Maintainer Depends Recommends
                OUTPUT_VARIABLE fields)
message(STATUS "package fields:\n${fields}")
foreach(dependency "libc6 \\(>= " "libqt6widgets6 \\(>= " "qt6-qpa-plugins")
    if(NOT fields MATCHES "\nDepends:[^\n]*${dependency}")
        message(FATAL_ERROR "Depends lacks ${dependency}")
    endif()
endforeach()
if(NOT fields MATCHES "\nRecommends: qt6-wayland\n" OR fields MATCHES "\nDepends:[^\n]*qt6-wayland")
    message(FATAL_ERROR "qt6-wayland must be recommended, not required:\n${fields}")
endif()

# Debian's own verdict on the package: no error, no warning. Overrides, if
# ever needed, live in the package with a reason each.
run_checker(lintian "(^|\n)[EW]: " ${LINTIAN} --fail-on error,warning --tag-display-limit 0
            ${debs})
