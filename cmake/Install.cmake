# `cmake --install <build> [--prefix P]`: the program in a folder of its own,
# <prefix>/lib/quillmere (it finds its libraries, helpers and data beside itself, as
# in the build folder), started through <prefix>/bin/quillmere, with its application
# entry and icon where the desktop looks for them.
include(GNUInstallDirs)
set(QM_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBDIR}/quillmere")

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
