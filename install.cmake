# What `cmake --install` puts where: the program, a link to it in XScreenSaver's folder of hacks,
# the module's resources, the man page and XScreenSaver's settings page for it. Every path the
# program needs is found from its own file, so the installed tree may move (scripts/package
# builds the Debian package from it).
include(GNUInstallDirs)

set(VEINGLOW_XSCREENSAVER_HACK_DIR "${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver" CACHE STRING
  "Where XScreenSaver looks for its hacks (relative to the prefix, or absolute)")
set(VEINGLOW_XSCREENSAVER_CONFIG_DIR "${CMAKE_INSTALL_DATADIR}/xscreensaver/config" CACHE STRING
  "Where XScreenSaver's settings dialog reads the settings pages of its hacks (relative to the prefix, or absolute)")

if(TARGET veinglow-bin)
  install(TARGETS veinglow-bin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The hack is a relative link to the program, so that the program, followed through the
  # link, finds its resources above its own folder, and one copy serves both.
  install(CODE "
    set(hack_dir \"${VEINGLOW_XSCREENSAVER_HACK_DIR}\")
    if(NOT IS_ABSOLUTE \"\${hack_dir}\")
      set(hack_dir \"\${CMAKE_INSTALL_PREFIX}/\${hack_dir}\")
    endif()
    file(RELATIVE_PATH target \"\${hack_dir}\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/veinglow\")
    set(link \"\$ENV{DESTDIR}\${hack_dir}/veinglow\")
    message(STATUS \"Installing: \${link} -> \${target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${hack_dir}\")
    file(CREATE_LINK \"\${target}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
  ")
endif()

# The resources keep their permissions: the sampler script stays executable.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/veinglow
  USE_SOURCE_PERMISSIONS
  PATTERN veinglow.6 EXCLUDE
  PATTERN veinglow.xml EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/resources/veinglow.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/resources/veinglow.xml DESTINATION ${VEINGLOW_XSCREENSAVER_CONFIG_DIR})

# XScreenSaver (as Debian builds it) reads settings pages only from /usr/share/xscreensaver/config
# and looks for hacks in /usr/libexec/xscreensaver, then on the PATH. Any other place is said
# at install time, so that a dialog without settings does not come as a surprise.
install(CODE "
  set(config_dir \"${VEINGLOW_XSCREENSAVER_CONFIG_DIR}\")
  if(NOT IS_ABSOLUTE \"\${config_dir}\")
    set(config_dir \"\${CMAKE_INSTALL_PREFIX}/\${config_dir}\")
  endif()
  if(NOT config_dir STREQUAL \"/usr/share/xscreensaver/config\")
    message(NOTICE \"Note: XScreenSaver reads the settings pages of its hacks only from \"
      \"/usr/share/xscreensaver/config, not from \${config_dir}: its dialog lists VeinGlow \"
      \"without its settings, and its daemon finds veinglow only when \"
      \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} is on its PATH. Install with --prefix /usr, \"
      \"or build the Debian package with scripts/package, for the layout XScreenSaver expects.\")
  endif()
")
