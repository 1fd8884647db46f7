# `cpack -G DEB` in the build folder: a Debian package of what the install rules install, under
# /usr. Its library dependencies are computed from the binary (dpkg-shlibdeps, from dpkg-dev); a
# Japanese font is required besides, since the whole interface is Japanese. Debian's triggers
# register the MIME types, the menu entry and the icons; no maintainer scripts are needed.
set(CPACK_PACKAGE_NAME zelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zelvo developers")
set(CPACK_PACKAGE_CONTACT "The Zelvo developers <zelvo@example.invalid>" CACHE STRING
  "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor and analyser of Go game records")
set(CPACK_PACKAGE_DESCRIPTION
  "Zelvo opens, replays, edits and saves Go game records (SGF, NGF, UGF, UGI, GIB, MGT), counts\n\
finished games, reads positions from photos of a board, and has the KataGo engine analyse\n\
positions or play against you. Its interface is in Japanese.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic")
# GIO (the file managers' way to the default application) learns the record types' application only
# from the cache that desktop-file-utils builds; desktops install it, a minimal system may not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils")
include(CPack)
