# Install rules: `cmake --install build --prefix ~/.local` (or /usr/local).
#   bin/tessaline
#   lib/tessaline/       the app's own libraries, the windows library among
#                        them (loaded at run time, see Tessa_Line/window_layer.cpp)
#   share/applications/<id>.desktop, share/dbus-1/services/<id>.service,
#   share/icons/hicolor/scalable/apps/<id>.svg
# The prefix may be chosen at install time, so the files naming the
# executable are written then.
include(GNUInstallDirs)

set(TESSALINE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tessaline)
# Where the windows library lies, seen from the executable's folder.
file(RELATIVE_PATH TESSALINE_LIBDIR_FROM_BINDIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${TESSALINE_INSTALL_LIBDIR})
# Installed binaries find the app's libraries beside them or in lib/tessaline;
# the build tree keeps its own paths.
set(CMAKE_INSTALL_RPATH "$ORIGIN/${TESSALINE_LIBDIR_FROM_BINDIR};$ORIGIN")

function(tessa_install_desktop_files)
  install(TARGETS tessaline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS TessaLineWindows TessalineUIKit TessalineKit TessalineAPI TessalinePlatform
    LIBRARY DESTINATION ${TESSALINE_INSTALL_LIBDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/tessaline.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${TESSALINE_APP_ID}.svg)

  # Written straight into the destination (DESTDIR honoured), never into the
  # build tree: two installs from one build must not share a file.
  if(IS_ABSOLUTE ${CMAKE_INSTALL_DATADIR})
    set(datadir ${CMAKE_INSTALL_DATADIR})
  else()
    set(datadir \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR})
  endif()
  install(CODE "
    set(TESSALINE_APP_ID ${TESSALINE_APP_ID})
    set(TESSALINE_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tessaline\")
    # The entry and the service file quote differently; a plain path needs
    # neither.
    if(NOT TESSALINE_EXEC MATCHES \"^[A-Za-z0-9/._+@,:=-]+\$\")
      message(FATAL_ERROR \"Install Tessa Line under a path of letters, digits and /._+@,:=- only: \${TESSALINE_EXEC}\")
    endif()
    foreach(entry \"applications/${TESSALINE_APP_ID}.desktop;app.desktop.in\"
                 \"dbus-1/services/${TESSALINE_APP_ID}.service;app.service.in\")
      list(GET entry 0 path)
      list(GET entry 1 template)
      set(path \"\$ENV{DESTDIR}${datadir}/\${path}\")
      message(STATUS \"Installing: \${path}\")
      configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/\${template} \${path} @ONLY)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${path})
    endforeach()
  ")
endfunction()
