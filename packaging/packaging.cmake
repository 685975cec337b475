# Install layout and the Debian package (CPack DEB). Included at the end of the
# top-level CMakeLists.txt, after the programs are defined.
include(GNUInstallDirs)

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/windows.cmake)
    return()
endif()

install(TARGETS dtmf-hardware-test dtmf-receiver-test dtmf-rig gpio-board-sim
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS dtmfrigaudio
    LIBRARY DESTINATION ${DTMF_RIG_MODULE_DIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/dtmf-hardware-test.desktop
              ${CMAKE_CURRENT_LIST_DIR}/dtmf-receiver-test.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/dtmf-hardware-test.svg
              ${CMAKE_CURRENT_LIST_DIR}/dtmf-receiver-test.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "dtmf-hardware-test")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "DTMF Hardware Test maintainers <dtmf-hardware-test@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
# Listed by hand so packaging does not need dpkg-shlibdeps; qt6-qpa-plugins
# carries the xcb platform plugin, without which no window opens.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6 (>= 6.4), libqt6serialport6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), qt6-qpa-plugins (>= 6.4), libqt6multimedia6 (>= 6.4), libpulse0, libspandsp2, libsamplerate0, libstdc++6, libc6")
# The window is laid out for Liberation's metrics.
# Talk-off and talk-down play recorded speakers and synthetic voices when given no file.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, codec2-examples, espeak-ng")
include(CPack)
