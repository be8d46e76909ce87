# The libraries that need nothing but the standard library and the system, at the bottom of the
# layers: veinglow-base, the platform pieces below the core (the log, the end request, the count
# of processors, key files, the bundle, the settings store), and veinglow-cli, the command line
# (it names module/NodeCountRange.h and module/TickRateRange.h, headers only). The fuzz project
# includes this file too, so its targets link these libraries instead of listing their sources.
find_package(Threads REQUIRED)

add_library(veinglow-base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/platform/Bundle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/EndRequest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/KeyValueFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/Log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/Processors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/SettingsStore.cpp)
target_include_directories(veinglow-base PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# A program of this build tree finds the source tree's resources (platform/Bundle.cpp), unless
# VEINGLOW_SOURCE_TREE_RESOURCES is off: a build to install (scripts/package) leaves that out, so
# that the program holds no path of the folders it was built in. Tests name both folders too.
option(VEINGLOW_SOURCE_TREE_RESOURCES "A program of the build tree may take the source tree's resources" ON)
target_compile_definitions(veinglow-base PUBLIC
  VEINGLOW_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}"
  VEINGLOW_BUILD_DIR="${CMAKE_BINARY_DIR}")
if(VEINGLOW_SOURCE_TREE_RESOURCES)
  target_compile_definitions(veinglow-base PUBLIC VEINGLOW_SOURCE_TREE_RESOURCES=1)
endif()
target_link_libraries(veinglow-base PUBLIC Threads::Threads)

add_library(veinglow-cli STATIC ${CMAKE_CURRENT_LIST_DIR}/app/CommandLine.cpp)
target_include_directories(veinglow-cli PUBLIC ${CMAKE_CURRENT_LIST_DIR})
