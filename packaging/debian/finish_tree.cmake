# Run by CPack on the staged tree before it becomes the Debian package: what
# Debian asks of a package beyond the plain install. The manual page is
# compressed, zsh's completion goes where Debian's zsh looks, the Debian
# changelog joins the copyright file, and lintian learns why it may stay
# quiet about what doesn't apply to this package.
cmake_minimum_required(VERSION 3.25)

set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# As Debian's policy wants: at the highest level, with no name or time in
# the header, so that the same input always gives the same package.
function(gzip_to from to)
  execute_process(COMMAND gzip -9nc "${from}" OUTPUT_FILE "${to}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${from}: ${failed}")
  endif()
  file(CHMOD "${to}" PERMISSIONS ${file_mode})
endfunction()

set(man "${usr}/share/man/man1/do-devovu.1")
gzip_to("${man}" "${man}.gz")
file(REMOVE "${man}")

function(make_dirs dir)
  if(NOT IS_DIRECTORY "${dir}")
    get_filename_component(parent "${dir}" DIRECTORY)
    make_dirs("${parent}")
    file(MAKE_DIRECTORY "${dir}")
    file(CHMOD "${dir}" PERMISSIONS ${dir_mode})
  endif()
endfunction()

make_dirs("${usr}/share/zsh/vendor-completions")
file(RENAME "${usr}/share/zsh/site-functions/_do-devovu" "${usr}/share/zsh/vendor-completions/_do-devovu")
file(REMOVE_RECURSE "${usr}/share/zsh/site-functions")

gzip_to("${CPACK_DODEVOVU_CHANGELOG}" "${usr}/${CPACK_DODEVOVU_DOC_DIR}/changelog.Debian.gz")

make_dirs("${usr}/share/lintian/overrides")
file(COPY_FILE "${CPACK_DODEVOVU_LINTIAN_OVERRIDES}" "${usr}/share/lintian/overrides/do-devovu")
file(CHMOD "${usr}/share/lintian/overrides/do-devovu" PERMISSIONS ${file_mode})
