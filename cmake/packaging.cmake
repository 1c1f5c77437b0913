# The packages `cpack` makes from the install rules (cmake/install.cmake): a .deb on Linux, whose
# dependencies dpkg-shlibdeps reads off what the binaries link, and a .tar.gz of the installed
# tree everywhere.
#   cmake --build build && (cd build && cpack)     build/vistrel_<version>_<arch>.deb and
#                                                  build/vistrel-<version>-<system>.tar.gz
set(CPACK_PACKAGE_NAME vistrel)
set(CPACK_PACKAGE_VENDOR "The vistrel developers")
set(CPACK_PACKAGE_CONTACT "The vistrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "a simulated phone's screen in any browser, window capture and speech helpers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "vistrel streams the screen of a simulated phone to web browsers over HTTP and plays their "
    "touches, swipes, text and buttons back into the device. lenstrap captures one window as a "
    "stream of JPEG records. murmelo gives a host application speech to text and text to speech "
    "through one-line JSON events.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(APPLE)
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The recognizer's US English model: murmelo listens without it only where another model folder
# is named (MURMELO_SPHINX_MODELS).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pocketsphinx-en-us)

include(CPack)
