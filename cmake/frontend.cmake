# The window's front end: built with npm from frontend/ and carried inside
# the program as generated C++ (see embed_files.cpp).

find_program(NPM_PROGRAM npm)
if(NPM_PROGRAM)
  set(window_default ON)
else()
  set(window_default OFF)
endif()
option(DODEVOVU_WINDOW "Build the window's front end into the program (needs npm)" ${window_default})

# Sets front_end_files: the source that defines builtInFiles() for the
# program. no_front_end_files defines it empty, for tests and benchmarks.
set(built_in_files ${CMAKE_CURRENT_BINARY_DIR}/generated/built_in_files.cpp)
set(no_front_end_files ${CMAKE_CURRENT_BINARY_DIR}/generated/no_front_end.cpp)
set(frontend_dir ${PROJECT_SOURCE_DIR}/frontend)
set(frontend_out ${CMAKE_CURRENT_BINARY_DIR}/frontend)

file(CONFIGURE OUTPUT ${no_front_end_files} CONTENT [[
// Without the front end: the window says it isn't built.
#include "app/window/embedded_files.h"

namespace app::window {

const FileTree& builtInFiles() {
  static const FileTree none;
  return none;
}

}  // namespace app::window
]])

if(NOT DODEVOVU_WINDOW)
  set(front_end_files ${no_front_end_files})
  return()
endif()
set(front_end_files ${built_in_files})

if(NOT NPM_PROGRAM)
  message(FATAL_ERROR "DODEVOVU_WINDOW needs npm (or configure with -DDODEVOVU_WINDOW=OFF)")
endif()

# Runs npm ci in dir when its lock file is newer than the last install, and
# sets out_var to the file that marks the install (npm's own record of it).
function(npm_ci_once dir out_var what)
  set(installed ${dir}/node_modules/.package-lock.json)
  add_custom_command(
    OUTPUT ${installed}
    COMMAND ${NPM_PROGRAM} ci --no-audit --no-fund --loglevel=error
    DEPENDS ${dir}/package.json ${dir}/package-lock.json
    WORKING_DIRECTORY ${dir}
    COMMENT "Installing ${what} (npm ci)"
    VERBATIM)
  set(${out_var} ${installed} PARENT_SCOPE)
endfunction()

add_executable(embed_files cmake/embed_files.cpp)

file(GLOB_RECURSE frontend_sources CONFIGURE_DEPENDS
  ${frontend_dir}/src/* ${frontend_dir}/lang/*.json ${frontend_dir}/public/*)
file(GLOB frontend_top CONFIGURE_DEPENDS ${frontend_dir}/*.html ${frontend_dir}/*.ts ${frontend_dir}/*.json)
list(APPEND frontend_sources ${frontend_top})
list(FILTER frontend_sources EXCLUDE REGEX "\\.test\\.tsx?$")

npm_ci_once(${frontend_dir} frontend_installed "the front end's packages")

add_custom_command(
  OUTPUT ${frontend_out}/build.stamp
  COMMAND ${NPM_PROGRAM} run build --silent -- --outDir ${frontend_out}/web --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${frontend_out}/build.stamp
  DEPENDS ${frontend_installed} ${frontend_sources}
  WORKING_DIRECTORY ${frontend_dir}
  COMMENT "Building the window's front end (npm run build)"
  VERBATIM)

add_custom_command(
  OUTPUT ${built_in_files}
  COMMAND embed_files ${built_in_files} ${frontend_out}/web web
  DEPENDS embed_files ${frontend_out}/build.stamp
  COMMENT "Embedding the window's front end"
  VERBATIM)
