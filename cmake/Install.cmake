# What `cmake --install` puts where, and the Debian package CPack makes of it.
# The help file and pictures are compiled into mildas as Qt resources, so the
# program finds them wherever it runs; the help is also installed as a file
# for reading outside the program.
include(GNUInstallDirs)

set(MILDAS_APP_ID io.github.mildas.Mildas)

install(TARGETS mildas milcnv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The text extraction helper of the body search, found by mildas relative to itself.
install(TARGETS mildas-extract RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/mildas)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${MILDAS_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${MILDAS_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/help/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/help)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mildas)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ミルダス developers <mildas@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Document-filing catalogue with a Japanese interface")
set(CPACK_PACKAGE_INSTALL_DIRECTORY mildas)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The libraries (Qt with its D-Bus module, poppler, libzip, expat, libxml2, zlib, Tesseract, Leptonica)
# come from the shared-library dependencies; the helper's OCR reads the
# Japanese models (horizontal and vertical writing) and the orientation model.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-ipafont-gothic, shared-mime-info, qt6-translations-l10n, poppler-data, libtesseract5, tesseract-ocr-jpn, tesseract-ocr-jpn-vert, tesseract-ocr-osd")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
