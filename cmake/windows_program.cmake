# SPDX-License-Identifier: MIT
# mbwire.exe as a Windows program: the GUI subsystem (no console window; Qt's
# entry point gives it WinMain), and its icon and version information as
# resources. The tests stay console programs.
set_target_properties(mbwire PROPERTIES WIN32_EXECUTABLE ON)

enable_language(RC)

# The icon, made from the pictures of resources/icons by icotool (icoutils):
# the small sizes as bitmaps, 256 x 256 as PNG, as Windows keeps it.
find_program(MBWIRE_ICOTOOL icotool)
if(NOT MBWIRE_ICOTOOL)
    message(FATAL_ERROR "icotool not found (run scripts/deps.sh icoutils)")
endif()
set(icons ${PROJECT_SOURCE_DIR}/resources/icons)
set(MBWIRE_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/mbwire.ico)
add_custom_command(OUTPUT ${MBWIRE_ICON_FILE}
    COMMAND ${MBWIRE_ICOTOOL} --create --output=${MBWIRE_ICON_FILE}
            ${icons}/mbwire-16.png ${icons}/mbwire-24.png ${icons}/mbwire-32.png
            ${icons}/mbwire-48.png ${icons}/mbwire-64.png --raw=${icons}/mbwire-256.png
    DEPENDS ${icons}/mbwire-16.png ${icons}/mbwire-24.png ${icons}/mbwire-32.png
            ${icons}/mbwire-48.png ${icons}/mbwire-64.png ${icons}/mbwire-256.png
    VERBATIM)

# The copyright line of the licence.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE MBWIRE_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
configure_file(packaging/windows/mbwire.rc.in mbwire.rc @ONLY)
target_sources(mbwire PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/mbwire.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/mbwire.rc PROPERTIES
                            OBJECT_DEPENDS ${MBWIRE_ICON_FILE})
