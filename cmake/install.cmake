# What `cmake --install` puts under the prefix: the program, its manual page,
# shell completion for bash, zsh and fish, its copyright file, and, with the
# window built, what the desktop needs to offer it: the desktop entry, the
# icons and the AppStream metadata. The files' sources are in packaging/;
# cmake/package.cmake makes the Debian package from these same rules.

include(GNUInstallDirs)
include(cmake/release.cmake)

# Directories made by the install are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/do-devovu)

# The branding as the files show it, derived as src/company derives it.
string(STRIP "${DODEVOVU_TUNNEL_DOMAIN}" DODEVOVU_BARE_TUNNEL_DOMAIN)
string(TOLOWER "${DODEVOVU_BARE_TUNNEL_DOMAIN}" DODEVOVU_BARE_TUNNEL_DOMAIN)
string(REGEX REPLACE "\\.+$" "" DODEVOVU_BARE_TUNNEL_DOMAIN "${DODEVOVU_BARE_TUNNEL_DOMAIN}")
if(DODEVOVU_COMPANY_WEBSITE STREQUAL "")
  set(DODEVOVU_HOMEPAGE_HOST ${DODEVOVU_COMPANY_DOMAIN})
else()
  set(DODEVOVU_HOMEPAGE_HOST ${DODEVOVU_COMPANY_WEBSITE})
endif()
set(DODEVOVU_MAINTAINER "${DODEVOVU_COMPANY_NAME} <packages@${DODEVOVU_COMPANY_DOMAIN}>")

install(TARGETS do-devovu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${packaging_dir}/man/do-devovu.1.in ${packaging_out}/do-devovu.1 @ONLY)
install(FILES ${packaging_out}/do-devovu.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Each where its shell looks under the prefix (the Debian package moves
# zsh's to Debian's own place).
install(FILES ${packaging_dir}/completion/do-devovu.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME do-devovu)
install(FILES ${packaging_dir}/completion/_do-devovu DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${packaging_dir}/completion/do-devovu.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

configure_file(${packaging_dir}/debian/copyright.in ${packaging_out}/copyright @ONLY)
install(FILES ${packaging_out}/copyright DESTINATION ${doc_dir})
configure_file(${packaging_dir}/debian/changelog.in ${packaging_out}/changelog.Debian @ONLY)

if(NOT DODEVOVU_WINDOW)
  return()
endif()

# The desktop entry, the icons and the AppStream metadata, named by the app id.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "The window's icons are drawn with rsvg-convert (Debian: librsvg2-bin, which scripts/setup "
                      "installs), or configure with -DDODEVOVU_WINDOW=OFF")
endif()
find_program(NODE_PROGRAM node REQUIRED)

# The scalable icon is the window's own logo mark; the sizes that desktops
# look for first are drawn from it.
set(icon_svg ${packaging_out}/icons/${DODEVOVU_APP_ID}.svg)
add_custom_command(
  OUTPUT ${icon_svg}
  COMMAND ${NODE_PROGRAM} ${packaging_dir}/icons/make_icon.mjs ${frontend_dir} ${icon_svg}
  DEPENDS ${packaging_dir}/icons/make_icon.mjs ${frontend_dir}/src/components/logoShape.ts ${frontend_installed}
  COMMENT "Drawing the icon from the logo mark"
  VERBATIM)
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(desktop_files ${icon_svg})
foreach(size 16 24 32 48 64 128 256 512)
  set(png ${packaging_out}/icons/${size}/${DODEVOVU_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${icon_svg}
    DEPENDS ${icon_svg}
    VERBATIM)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND desktop_files ${png})
endforeach()

set(desktop_entry ${packaging_out}/${DODEVOVU_APP_ID}.desktop)
file(GLOB dictionaries CONFIGURE_DEPENDS ${frontend_dir}/lang/*.json)
add_custom_command(
  OUTPUT ${desktop_entry}
  COMMAND ${CMAKE_COMMAND} -DLANG_DIR=${frontend_dir}/lang -DTUNNEL_DOMAIN=${DODEVOVU_BARE_TUNNEL_DOMAIN}
    -DDODEVOVU_APP_ID=${DODEVOVU_APP_ID} -DDESKTOP_IN=${packaging_dir}/desktop/do-devovu.desktop.in
    -DDESKTOP_OUT=${desktop_entry} -P ${packaging_dir}/desktop/fill_translations.cmake
  DEPENDS ${packaging_dir}/desktop/do-devovu.desktop.in ${packaging_dir}/desktop/fill_translations.cmake
    ${dictionaries}
  COMMENT "Writing the desktop entry in every language of the window"
  VERBATIM)
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
list(APPEND desktop_files ${desktop_entry})

string(REPLACE "&" "&amp;" METAINFO_COMPANY_NAME "${DODEVOVU_COMPANY_NAME}")
string(REPLACE "<" "&lt;" METAINFO_COMPANY_NAME "${METAINFO_COMPANY_NAME}")
string(REPLACE ">" "&gt;" METAINFO_COMPANY_NAME "${METAINFO_COMPANY_NAME}")
set(metainfo ${packaging_out}/${DODEVOVU_APP_ID}.metainfo.xml)
configure_file(${packaging_dir}/desktop/metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

add_custom_target(desktop_files ALL DEPENDS ${desktop_files})
