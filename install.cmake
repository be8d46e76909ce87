# What `cmake --install` puts where: the program, a copy in XScreenSaver's folder of hacks, the
# module's resources, the man page and, when it exists, XScreenSaver's settings file for it.
include(GNUInstallDirs)

set(VEINGLOW_XSCREENSAVER_HACK_DIR "${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver" CACHE STRING
  "Where XScreenSaver looks for its hacks (relative to the prefix, or absolute)")

if(TARGET veinglow-bin)
  install(TARGETS veinglow-bin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS $<TARGET_FILE:veinglow-bin> DESTINATION ${VEINGLOW_XSCREENSAVER_HACK_DIR})
endif()

# The resources keep their permissions: the sampler script stays executable.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/veinglow
  USE_SOURCE_PERMISSIONS
  PATTERN veinglow.6 EXCLUDE
  PATTERN veinglow.xml EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/resources/veinglow.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
if(EXISTS ${CMAKE_SOURCE_DIR}/resources/veinglow.xml)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/veinglow.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
endif()
