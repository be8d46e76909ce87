# Warnings are on in every build. They stop the build only where the project's own scripts
# build (scripts/build, scripts/fuzz set VEINGLOW_WERROR), so that a release built with plain
# cmake, perhaps by a newer compiler with warnings of its own, still builds.
option(VEINGLOW_WERROR "Make compiler warnings errors" OFF)
add_compile_options(-Wall -Wextra)
if(VEINGLOW_WERROR)
  add_compile_options(-Werror)
endif()
