# The Debian package: `cpack -G DEB` in a build directory (scripts/package
# makes a release build for it). Library dependencies come from
# dpkg-shlibdeps (dpkg-dev); what the program starts or reads at run time is
# listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fetchmoor)
set(CPACK_PACKAGE_VENDOR "Fetchmoor developers")
set(CPACK_PACKAGE_CONTACT "Fetchmoor developers <support@fetchmoor.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download manager with a library of your files")
set(CPACK_PACKAGE_DESCRIPTION
    "Fetchmoor sits in the system tray. When a download starts in the browser it opens a\n\
download dialog in which the user says where the file belongs and what it is, then\n\
fetches it over HTTP, HTTPS or FTP, resuming partial copies. Every file lives in a\n\
download library of sections and folders, with a record per file; a library window\n\
browses and manages it, and prints reports.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://fetchmoor.example.org/fetchmoor/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-utils: documents, web pages and the help open through xdg-open.
# ca-certificates: HTTPS downloads verify the server's certificate.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, ca-certificates")
# qt6-wayland: native windows in a Wayland session (XWayland works without it).
# libqt6svg6: the icon theme's SVG icons on the toolbars (built-in ones otherwise).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, libqt6svg6")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
