# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and builds the .deb, and checks
# that both lay out exactly the expected files.
# Run with -DBUILD_DIR=<build dir> -DWORK_DIR=<scratch dir>.
set(expected
    bin/mbwire
    share/applications/mbwire.desktop
    share/icons/hicolor/128x128/apps/mbwire.png
    share/icons/hicolor/16x16/apps/mbwire.png
    share/icons/hicolor/22x22/apps/mbwire.png
    share/icons/hicolor/24x24/apps/mbwire.png
    share/icons/hicolor/256x256/apps/mbwire.png
    share/icons/hicolor/32x32/apps/mbwire.png
    share/icons/hicolor/48x48/apps/mbwire.png
    share/icons/hicolor/64x64/apps/mbwire.png
    share/icons/hicolor/scalable/apps/mbwire.svg)
list(SORT expected)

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

file(READ ${WORK_DIR}/prefix/share/applications/mbwire.desktop desktop)
foreach(line "Name=mbwire" "GenericName=Modbus/TCP test tool" "Categories=Development;Network;"
             "Icon=mbwire" "X-AppVersion=1.0.6.1")
    string(FIND "${desktop}" "${line}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "desktop entry lacks '${line}'")
    endif()
endforeach()

find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
    message(STATUS "dpkg-deb not found: package layout not checked")
    return()
endif()
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/package
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${out}")
endif()
file(GLOB debs ${WORK_DIR}/package/mbwire_1.0.6.1_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one mbwire_1.0.6.1 package, found: ${debs}")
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
execute_process(COMMAND ${DPKG_DEB} -f ${debs} Version Depends OUTPUT_VARIABLE fields)
message(STATUS "package fields:\n${fields}")
