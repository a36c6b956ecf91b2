# `make package`: a Debian package of everything `cmake --install` puts in place.
#
# dpkg-shlibdeps (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) derives the libraries the executables, the source
# manager and the helper link against; CPACK_DEBIAN_PACKAGE_DEPENDS adds what it cannot see because
# nothing links it: files and programs used at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scanning and photocopying station")
set(CPACK_STRIP_FILES ON)

set(VANTREL_PACKAGE_MAINTAINER "Vantrel developers <vantrel@vantrel.internal>" CACHE STRING
  "Maintainer field of the Debian package: name <address>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private folder's library is a plugin loaded with dlopen, not a library others link against:
# no shlibs file and no ldconfig trigger for it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# libsane1: the helper links libsane, but the scanner drivers in the same package are what make it
# useful, so it is named outright. qt6-translations-l10n: Qt's own dialogs in Chinese
# (qtbase_zh_CN). A CJK font, or the Chinese interface shows empty boxes. xdg-utils: opening the save
# folder and saved pictures with the desktop's handler.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libsane1, qt6-translations-l10n, fonts-wqy-zenhei | fonts-noto-cjk | fonts-wqy-microhei, xdg-utils")
# sane-utils: scanimage -L to see what SANE finds, saned to share a scanner; sane-airscan:
# eSCL/AirScan network scanners; cups: a local print server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sane-utils, sane-airscan, cups")
# CPack puts CPACK_PACKAGE_DESCRIPTION_SUMMARY in front as the first line and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vantrel is a desktop scanning and photocopying station. Pick a scanner, a
colour mode and a resolution, and press one button to scan a page to the
preview, scan continuously into a folder, combine the two sides of an ID card
into one picture, copy a page to the printer, or copy an ID card onto one
sheet. Overlay and background modes lay scans over earlier scans or over a
chosen picture, with one colour made transparent.

Scanners come through SANE, printers through CUPS. The interface is in
Simplified Chinese.")

include(CPack)
