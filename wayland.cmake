# The Wayland front end: built when its packages are installed (scripts/deps installs them),
# left out with a message otherwise, so that an X11-only machine still builds the engine.
# The protocols' client code is generated with wayland-scanner from the protocol descriptions
# the system ships: xdg-shell and xdg-decoration from wayland-protocols, and the background layer
# (wlr-layer-shell) from the data files of librust-wayland-protocols-dev, the one Debian package
# that carries it, under a folder named after the crate's version.
pkg_check_modules(VG_WAYLAND IMPORTED_TARGET wayland-client wayland-egl xkbcommon)
pkg_get_variable(VG_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(VG_WAYLAND_SCANNER wayland-scanner)
file(GLOB VG_LAYER_SHELL_XMLS
  /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable/wlr-layer-shell-unstable-v1.xml)
list(SORT VG_LAYER_SHELL_XMLS COMPARE NATURAL)

set(VG_XDG_SHELL_XML ${VG_WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
set(VG_XDG_DECORATION_XML ${VG_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-decoration/xdg-decoration-unstable-v1.xml)

set(VEINGLOW_WAYLAND OFF)
if(NOT VG_WAYLAND_FOUND)
  message(STATUS "Wayland front end left out: wayland-client, wayland-egl or xkbcommon is missing (scripts/deps)")
elseif(NOT VG_WAYLAND_SCANNER OR NOT EXISTS "${VG_XDG_SHELL_XML}" OR NOT EXISTS "${VG_XDG_DECORATION_XML}")
  message(STATUS "Wayland front end left out: wayland-scanner or wayland-protocols is missing (scripts/deps)")
elseif(NOT VG_LAYER_SHELL_XMLS)
  message(STATUS "Wayland front end left out: wlr-layer-shell is missing (librust-wayland-protocols-dev, scripts/deps)")
else()
  set(VEINGLOW_WAYLAND ON)
  list(GET VG_LAYER_SHELL_XMLS -1 VG_LAYER_SHELL_XML)
  # The tests' mouse (a virtual pointer) comes from the same folder; the engine links none of it.
  get_filename_component(VG_WLR_PROTOCOLS_DIR ${VG_LAYER_SHELL_XML} DIRECTORY)
  set(VG_VIRTUAL_POINTER_XML ${VG_WLR_PROTOCOLS_DIR}/wlr-virtual-pointer-unstable-v1.xml)
  message(STATUS "Wayland front end: on (background layer from ${VG_LAYER_SHELL_XML})")

  set(VG_PROTOCOL_DIR ${CMAKE_BINARY_DIR}/wayland-protocols)
  file(MAKE_DIRECTORY ${VG_PROTOCOL_DIR})
  set(VG_PROTOCOL_SOURCES "")
  foreach(pair "xdg-shell|${VG_XDG_SHELL_XML}" "xdg-decoration|${VG_XDG_DECORATION_XML}"
               "wlr-layer-shell|${VG_LAYER_SHELL_XML}" "wlr-virtual-pointer|${VG_VIRTUAL_POINTER_XML}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 xml)
    add_custom_command(
      OUTPUT ${VG_PROTOCOL_DIR}/${name}-client-protocol.h ${VG_PROTOCOL_DIR}/${name}-protocol.c
      COMMAND ${VG_WAYLAND_SCANNER} client-header ${xml} ${VG_PROTOCOL_DIR}/${name}-client-protocol.h
      COMMAND ${VG_WAYLAND_SCANNER} private-code ${xml} ${VG_PROTOCOL_DIR}/${name}-protocol.c
      # The layer shell names a parameter "namespace", which C++ cannot take.
      COMMAND sed -i "s/\\bnamespace\\b/name_space/g" ${VG_PROTOCOL_DIR}/${name}-client-protocol.h
      DEPENDS ${xml}
      VERBATIM)
    list(APPEND VG_PROTOCOL_SOURCES ${VG_PROTOCOL_DIR}/${name}-client-protocol.h ${VG_PROTOCOL_DIR}/${name}-protocol.c)
  endforeach()
  add_library(veinglow-wayland-protocols STATIC ${VG_PROTOCOL_SOURCES})
  target_include_directories(veinglow-wayland-protocols PUBLIC ${VG_PROTOCOL_DIR})
  target_link_libraries(veinglow-wayland-protocols PUBLIC PkgConfig::VG_WAYLAND)
  target_compile_definitions(veinglow-wayland-protocols PUBLIC VEINGLOW_WAYLAND=1)
endif()
