# `cpack -G DEB` in the build folder: the Debian package
# do-devovu_<version>-<release>_<arch>.deb, made from the install rules of
# cmake/install.cmake and finished by packaging/debian/finish_tree.cmake.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME do-devovu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${DODEVOVU_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${DODEVOVU_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "share a website on this computer at a public https link")
set(CPACK_PACKAGE_DESCRIPTION "\
DO Devovu gives a website that runs on this computer, or on the local
network, a public https link: to show a client, test on a phone or receive
webhooks. Nothing on the computer listens for the internet: it runs the
frp client, which connects out to the tunnel server.

Started from the menu, its window (in a Chromium-family browser) shares
several addresses at once and shows every request. In a terminal,
do-devovu 8080 shares a port and prints its link, a QR code and a log of
requests.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DODEVOVU_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${DODEVOVU_HOMEPAGE_HOST}/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds in the binary: libarchive is loaded
# only when frpc is installed (dlopen), so the binary doesn't name it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13")
# The window opens in one of these (the first on the PATH, as the program
# looks for them); without any, in the desktop's default browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "chromium | google-chrome-stable | microsoft-edge-stable | brave-browser | vivaldi-stable")
# xdg-open opens the window without those browsers; zenity shows why the
# window couldn't start.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils, zenity")

set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/finish_tree.cmake)
# Read by finish_tree.cmake (CPack hands it every CPACK_ variable).
set(CPACK_DODEVOVU_CHANGELOG ${packaging_out}/changelog.Debian)
set(CPACK_DODEVOVU_DOC_DIR ${doc_dir})
set(CPACK_DODEVOVU_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides)

include(CPack)
