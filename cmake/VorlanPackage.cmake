# A Debian package of the installed files: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlan)
set(CPACK_PACKAGE_VENDOR Orvessa)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Installs the software for Orvessa USB audio interfaces")
set(CPACK_PACKAGE_DESCRIPTION
    "Vorlan recognises the connected Orvessa USB audio interface, reads the maker's catalogue and installs the\
 software packages offered for the device, showing download progress and the outcome in English or Chinese.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://orvessa.example/")
set(CPACK_PACKAGE_CONTACT "Vorlan developers <vorlan@orvessa.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# JUCE is linked in statically; dpkg-shlibdeps finds the shared libraries the binaries link (libcurl, libpng,
# freetype, ...). What is loaded or run only at run time it cannot see: JUCE opens the X11 libraries itself, the
# disk-image stand-in runs 7-Zip, the Chinese texts need the WenQuanYi font, HTTPS needs the CA certificates.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "7zip, fonts-wqy-microhei, ca-certificates, libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
# The screen-saver extension is only used when present.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxss1")

include(CPack)
