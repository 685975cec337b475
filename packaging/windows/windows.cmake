# Windows: the programs with everything they load, laid out as Qt's deployment tool
# (windeployqt) does: Qt's DLLs beside the programs, plugins in folders named for their
# kind; then a zip and an NSIS installer (Start-menu entry, icon, uninstaller) via CPack.
install(TARGETS dtmf-hardware-test dtmf-receiver-test dtmf-rig RUNTIME DESTINATION .)
# dtmf-rig loads its audio subcommands from beside itself.
install(TARGETS dtmfrigaudio LIBRARY DESTINATION . RUNTIME DESTINATION .)

if(CMAKE_CROSSCOMPILING)
    # No windeployqt for a cross build: the same files by hand, from Qt's own targets.
    set(dtmf_qt_libraries Core Gui Widgets SerialPort Network Multimedia)
    foreach(library IN LISTS dtmf_qt_libraries)
        install(FILES $<TARGET_FILE:Qt6::${library}> DESTINATION .)
    endforeach()
    set(dtmf_qt_plugins
        platforms QWindowsIntegrationPlugin
        styles QWindowsVistaStylePlugin
        imageformats QICOPlugin
        imageformats QGifPlugin
        imageformats QJpegPlugin
        multimedia QWindowsMediaPlugin
        tls QSchannelBackendPlugin
        tls QTlsBackendCertOnlyPlugin)
    while(dtmf_qt_plugins)
        list(POP_FRONT dtmf_qt_plugins folder plugin)
        if(TARGET Qt6::${plugin})
            install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${folder})
        endif()
    endwhile()
    # MinGW's runtime, found where the compiler keeps it.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                    OUTPUT_VARIABLE dtmf_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(dtmf_gcc_dir "${dtmf_libgcc}" DIRECTORY)
    foreach(runtime libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
        find_file(dtmf_runtime_${runtime} ${runtime}
                  PATHS ${dtmf_gcc_dir} /usr/${TOOLCHAIN_PREFIX}/lib /usr/x86_64-w64-mingw32/lib
                  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
        if(dtmf_runtime_${runtime})
            install(FILES ${dtmf_runtime_${runtime}} DESTINATION .)
        endif()
    endforeach()
    # Debian's copies of these carry their symbols: a third of the download otherwise.
    install(CODE "
        file(GLOB_RECURSE dtmf_dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \${dtmf_dlls} COMMAND_ERROR_IS_FATAL ANY)
    ")
else()
    # A native build has windeployqt, which also knows the compiler's runtime.
    foreach(program dtmf-hardware-test dtmf-receiver-test dtmf-rig)
        qt_generate_deploy_app_script(TARGET ${program} OUTPUT_SCRIPT dtmf_deploy_${program}
                                      NO_UNSUPPORTED_PLATFORM_ERROR)
        install(SCRIPT ${dtmf_deploy_${program}})
    endforeach()
endif()

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_NAME "dtmf-hardware-test")
set(CPACK_PACKAGE_VENDOR "DTMF Hardware Test")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "dtmf-hardware-test-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "DTMF Hardware Test")
set(CPACK_STRIP_FILES ON)
# The zip unpacks to one folder that holds the programs.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Start menu: "DTMF Hardware Test" starts the monitor window, "DTMF Receiver Test" the
# receiver test's; the uninstaller gets its own entry.
set(CPACK_PACKAGE_EXECUTABLES "dtmf-hardware-test" "DTMF Hardware Test" "dtmf-receiver-test" "DTMF Receiver Test")
set(CPACK_NSIS_DISPLAY_NAME "DTMF Hardware Test")
set(CPACK_NSIS_PACKAGE_NAME "DTMF Hardware Test")
set(CPACK_NSIS_INSTALLED_ICON_NAME "dtmf-hardware-test.exe")
set(CPACK_NSIS_MUI_ICON "${CMAKE_CURRENT_LIST_DIR}/dtmf-hardware-test.ico")
set(CPACK_NSIS_MUI_UNIICON "${CMAKE_CURRENT_LIST_DIR}/dtmf-hardware-test.ico")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Uninstall.lnk' '$INSTDIR\\\\Uninstall.exe'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Uninstall.lnk'")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for 64-bit programs: it runs where they run, and installs under the
# 64-bit Program Files.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
include(CPack)
