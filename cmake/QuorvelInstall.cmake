# The installed layout and the Debian packages.
#
# The program reads its pictures ("img/...") and "config.json" from its own folder, so it lives
# in lib/quorvel with them, and bin/quorvel links to it (the link is resolved when the program
# asks for its folder). The server installs as any daemon, with a systemd unit.

set(QUORVEL_PROGRAM_DIR lib/quorvel)

install(TARGETS quorvel RUNTIME DESTINATION ${QUORVEL_PROGRAM_DIR} COMPONENT client)
# The libvips module is loaded from the program's folder; without it an installed copy would
# fall back to the build folder it was made in, or have no resampling and blur at all.
install(TARGETS quorvel_vips LIBRARY DESTINATION ${QUORVEL_PROGRAM_DIR} COMPONENT client)
# So are speech, the microphone and the credential store, loaded by their first use.
install(TARGETS quorvel_speech quorvel_audio quorvel_keychain
    LIBRARY DESTINATION ${QUORVEL_PROGRAM_DIR} COMPONENT client)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/img DESTINATION ${QUORVEL_PROGRAM_DIR} COMPONENT client)
install(CODE "
    set(bin_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin_dir}\")
    file(CREATE_LINK ../${QUORVEL_PROGRAM_DIR}/quorvel \"\${bin_dir}/quorvel\" SYMBOLIC)
    message(STATUS \"Installing: \${bin_dir}/quorvel -> ../${QUORVEL_PROGRAM_DIR}/quorvel\")"
    COMPONENT client)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor DESTINATION share/icons
    COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/quorvel.svg
    DESTINATION share/icons/hicolor/scalable/apps COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/data/quorvel.desktop DESTINATION share/applications
    COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.quorvel.Quorvel.metainfo.xml DESTINATION share/metainfo
    COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/quorvel COMPONENT client)

install(TARGETS quorvel-server RUNTIME DESTINATION bin COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/server/README.md DESTINATION share/doc/quorvel-server
    COMPONENT server)
# The unit names the server by the prefix it is installed under, known only at install time.
install(CODE "
    set(QUORVEL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/data/quorvel-server.service.in\"
        \"${PROJECT_BINARY_DIR}/install/quorvel-server.service\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/install/quorvel-server.service\"
        DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")"
    COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "Quorvel maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop organiser: sticky notes, to-do lists, reminders")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME quorvel)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION utils)
# Loaded at run time, so the library scan cannot see them: the X11 platform and WebP.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "Desktop organiser: sticky notes, to-do lists and reminders in templates")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quorvel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "Quorvel account and sync service")
include(CPack)
