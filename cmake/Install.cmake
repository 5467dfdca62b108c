# `cmake --install <build> [--prefix P]`: the program in a folder of its own,
# <prefix>/lib/quillmere (it finds its libraries, helpers and data beside itself, as
# in the build folder), started through <prefix>/bin/quillmere, with its application
# entry, icons, AppStream metadata and manual page where the freedesktop rules and
# Debian put them (share/applications, share/icons/hicolor, share/metainfo,
# share/man/man1). Programs and libraries are installed stripped (QM_INSTALL_STRIP).
# `cpack -G DEB` in the build folder makes the .deb of the same files.
include(GNUInstallDirs)
set(QM_INSTALL_PROGRAM_DIR "lib/quillmere")
option(QM_INSTALL_STRIP "Strip the installed programs and libraries of their debug information" ON)
if(QM_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()

install(TARGETS quillmere quillmere_devtools_relay quillmere_input_helper quillmere_local_service
                app qm_foundation quillmere_platform ${QM_APP_MODULES}
        RUNTIME DESTINATION "${QM_INSTALL_PROGRAM_DIR}"
        LIBRARY DESTINATION "${QM_INSTALL_PROGRAM_DIR}")
# What the build lays beside the program: the bundled fonts and assets, the posting
# runtime's package.
foreach(dir data social_post)
  install(DIRECTORY "${CMAKE_BINARY_DIR}/bin/${dir}" DESTINATION "${QM_INSTALL_PROGRAM_DIR}" OPTIONAL)
endforeach()

# bin/quillmere is a link to the program: the program's own folder is where the link
# points (the kernel resolves /proc/self/exe), so it finds libapp.so there. The
# application entry says what the program writes for itself at start
# (platform/desktop/application_entry.h), with the installed program's path. Both are
# made at install time, so that `--prefix` is followed.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(bin \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(RELATIVE_PATH target \"\${prefix}/${CMAKE_INSTALL_BINDIR}\" \"\${prefix}/${QM_INSTALL_PROGRAM_DIR}/quillmere\")
  file(CREATE_LINK \"\${target}\" \"\${bin}/quillmere\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/quillmere -> \${target}\")
  file(READ \"${PROJECT_SOURCE_DIR}/runner/quillmere.desktop.in\" entry)
  string(REPLACE \"@QM_INSTALLED_PROGRAM@\" \"\${prefix}/${CMAKE_INSTALL_BINDIR}/quillmere\" entry \"\${entry}\")
  set(applications \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_DATADIR}/applications\")
  file(WRITE \"\${applications}/quillmere.desktop\" \"\${entry}\")
  message(STATUS \"Installing: \${applications}/quillmere.desktop\")
")
install(FILES "${PROJECT_SOURCE_DIR}/app/assets/images/app_icon.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME quillmere.svg)
foreach(size 16 24 32 48 64 128 256 512)
  install(FILES "${PROJECT_SOURCE_DIR}/runner/icons/quillmere-${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME quillmere.png)
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/runner/app.quillmere.Quillmere.metainfo.xml"
               "${CMAKE_BINARY_DIR}/app.quillmere.Quillmere.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/app.quillmere.Quillmere.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
# The manual page (`man quillmere`).
configure_file("${PROJECT_SOURCE_DIR}/runner/quillmere.1.in" "${CMAKE_BINARY_DIR}/quillmere.1" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/quillmere.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The .deb (`cpack -G DEB`, `make package`): installed under /usr, its dependencies
# worked out by dpkg-shlibdeps (dpkg-dev) from the libraries the programs link, and the
# packages the program starts or loads at run time on top.
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "Quillmere")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Personal AI companion and agent for the desktop")
set(CPACK_PACKAGE_DESCRIPTION "Quillmere chats with you and acts on your computer behind an approval engine, and keeps a journal, music, posts, activity cards and stories around its agent.")
set(CPACK_PACKAGE_CONTACT "Quillmere <support@quillmere.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ${QM_INSTALL_STRIP})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps looks for the program's own libraries (RPATH $ORIGIN) in its folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/bin")
# What the program loads or starts that no library names: Qt's QML modules and plugins,
# the media and speech back ends, the GStreamer elements of remote control
# (webrtcbin, nicesrc), the sandbox and the bridge to the network gate inside it (socat:
# without it a command allowed the network gets none). Recommended: Node.js for the
# posting steps, Python for the agent's Python tool, Chromium for its browser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-window, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtmultimedia, qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel, qml6-module-qtquick-shapes, libqt6sql6-sqlite, libqt6svg6, qt6-image-formats-plugins, qt6-wayland, qt6-speech-speechd-plugin, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-nice, gstreamer1.0-libav, fonts-inter, fonts-noto-cjk | fonts-wqy-microhei | fonts-droid-fallback, fonts-noto-color-emoji, bubblewrap, socat, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-xdgdesktopportal-platformtheme, speech-dispatcher-espeak-ng, chromium, ffmpeg, nodejs, python3")
include(CPack)
