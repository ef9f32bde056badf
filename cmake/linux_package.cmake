# SPDX-License-Identifier: MIT
# Installing on Linux, and the Debian package: the menu entry, AppStream data,
# icons, manual page, changelog and copyright file beside the program.
# A stripped install (the package's) also drops the compiler's notes, as
# Debian's own packages do.
string(CONFIGURE [=[
if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment
                            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/mbwire"
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
]=] drop_notes @ONLY)
install(CODE "${drop_notes}")
configure_file(packaging/${MBWIRE_APP_ID}.desktop.in ${MBWIRE_APP_ID}.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${MBWIRE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(packaging/${MBWIRE_APP_ID}.metainfo.xml.in ${MBWIRE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${MBWIRE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES resources/icons/mbwire-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME mbwire.png)
endforeach()
install(FILES resources/icons/mbwire.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual page and the changelog go compressed as Debian wants them: at the
# highest level and without a time stamp, so that every build is the same.
find_program(GZIP gzip REQUIRED)
configure_file(packaging/mbwire.1.in mbwire.1 @ONLY)
configure_file(packaging/changelog.in changelog @ONLY)
set(compressed)
foreach(file mbwire.1 changelog)
    add_custom_command(OUTPUT ${file}.gz
                       COMMAND ${GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/${file}
                       DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${file}
                       VERBATIM)
    list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz)
endforeach()
add_custom_target(mbwire_docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mbwire.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mbwire)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The mbwire developers <devel@mbwire.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modbus/TCP test tool: raw frames on the wire, every byte shown")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
mbwire sends Modbus/TCP frames that you write byte by byte and shows every
byte that comes back as hexadecimal text. It never builds or decodes a frame,
so it shows exactly what travelled between it and the device.

As a client it connects to a PLC, meter or gateway by IPv4 address and port
and sends a frame once or cyclically. As a server it stands in for a device
and answers every request with one fixed reply. Every socket event, frame
sent and chunk received is listed in the window's traffic log.]=])
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://mbwire.org/)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from what the binary links (dpkg-shlibdeps); Qt's platform plugins
# are loaded at run time, so no link names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# On a Wayland desktop the window runs natively with Qt's Wayland plugin
# (sharp at fractional scales); without it Qt falls back to XWayland. X11
# desktops need no Wayland plugin, so it is recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
