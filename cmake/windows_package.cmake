# SPDX-License-Identifier: MIT
# Installing on Windows, and the two packages cpack makes of it: a setup
# (NSIS: a per-machine install under Program Files, a Start-menu entry, an
# uninstaller listed among the installed programs, the licence shown) and a
# zip to unpack anywhere. One folder holds everything: mbwire.exe, the DLLs it
# and its plugins import (cmake/windows_runtime_dlls.cmake finds them),
# platforms/qwindows.dll, styles/qwindowsvistastyle.dll, the licence and a
# short readme.
install(TARGETS mbwire RUNTIME DESTINATION .)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin LIBRARY DESTINATION platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin LIBRARY DESTINATION styles)

# Where the DLLs come from: Qt's, and MinGW's runtime as the compiler finds it.
set(dll_dirs "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" ${MBWIRE_MINGW_DLL_DIRS})
# Wine's build of the DLLs of Windows itself, when Wine is installed: a DLL
# that is neither ours nor one of these is missing, and installing fails.
find_path(MBWIRE_SYSTEM_DLL_DIR kernel32.dll
          PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT MBWIRE_SYSTEM_DLL_DIR)
    set(MBWIRE_SYSTEM_DLL_DIR "")
endif()
find_program(MBWIRE_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
get_target_property(windows_plugin Qt6::QWindowsIntegrationPlugin IMPORTED_LOCATION_RELEASE)
get_target_property(style_plugin Qt6::QWindowsVistaStylePlugin IMPORTED_LOCATION_RELEASE)
get_filename_component(windows_plugin "${windows_plugin}" NAME)
get_filename_component(style_plugin "${style_plugin}" NAME)
install(CODE "
    set(MBWIRE_OBJDUMP \"${MBWIRE_OBJDUMP}\")
    set(MBWIRE_STRIP \"${CMAKE_STRIP}\")
    set(MBWIRE_DLL_DIRS \"${dll_dirs}\")
    set(MBWIRE_SYSTEM_DLL_DIR \"${MBWIRE_SYSTEM_DLL_DIR}\")
    set(MBWIRE_IMPORTERS mbwire.exe platforms/${windows_plugin} styles/${style_plugin})
    include(\"${PROJECT_SOURCE_DIR}/cmake/windows_runtime_dlls.cmake\")")

# The licence and the readme, with Windows' line ends.
configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(packaging/windows/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt
        DESTINATION .)

set(CPACK_GENERATOR NSIS64 ZIP)
set(CPACK_PACKAGE_NAME mbwire)
set(CPACK_PACKAGE_VENDOR "The mbwire developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modbus/TCP test tool: raw frames on the wire, every byte shown")
set(CPACK_PACKAGE_INSTALL_DIRECTORY mbwire)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY mbwire)
set(CPACK_PACKAGE_EXECUTABLES mbwire mbwire)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_PACKAGE_NAME mbwire)
set(CPACK_NSIS_DISPLAY_NAME mbwire)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME mbwire.exe)
set(CPACK_NSIS_MUI_ICON ${MBWIRE_ICON_FILE})
set(CPACK_NSIS_MUI_UNIICON ${MBWIRE_ICON_FILE})
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_URL_INFO_ABOUT https://mbwire.org/)
set(CPACK_NSIS_CONTACT "devel@mbwire.org")
# A 64-bit setup: it runs where only 64-bit programs do (Wine without its
# 32-bit half), and its registry entries and folders are the 64-bit ones.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# mbwire-<version>-win64-setup.exe and mbwire-<version>-win64.zip.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_file_names.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [=[
if(CPACK_GENERATOR MATCHES "NSIS")
    set(CPACK_PACKAGE_FILE_NAME "mbwire-@PROJECT_VERSION@-win64-setup")
else()
    set(CPACK_PACKAGE_FILE_NAME "mbwire-@PROJECT_VERSION@-win64")
endif()
]=] @ONLY)
include(CPack)
