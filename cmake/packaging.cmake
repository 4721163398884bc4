# `make deb`: a Debian package of the built program (CPack), installable
# with `apt install ./keepframe_<version>_<arch>.deb`.

# The version the program prints is the package's.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/base/version.h keepframe_version_line REGEX "version = \"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" keepframe_version "${keepframe_version_line}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keepframe)
set(CPACK_PACKAGE_VERSION ${keepframe_version})
set(CPACK_PACKAGE_CONTACT "keepframe maintainers <maintainers@keepframe.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "back up and verify a photo library")
# Lines of at most 80 columns, as Debian's tools read the description.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "keepframe backs up a folder of photos and videos into an ordinary\n"
       "directory tree: preview JPEGs or original files, album by album,\n"
       "resumable through a manifest, with XMP/JSON metadata sidecars.\n"
       "Companion commands report on, verify, repair and clean a backup.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})

# Debian revision 1 of the release: a package made from the sources, not
# the sources' own Debian packaging, so its changelog is changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog.Debian @ONLY)
set(keepframe_debian_changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${keepframe_debian_changelog}
  COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/changelog.Debian > ${keepframe_debian_changelog}
  DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(keepframe_debian_changelog ALL DEPENDS ${keepframe_debian_changelog})
add_dependencies(keepframe keepframe_debian_changelog)
install(FILES ${keepframe_debian_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps; libvips is
# opened when the first preview is made, and FFmpeg's libraries when the
# first movie is read, so they are named here (FFmpeg's by the major
# versions of the headers built against, which their package names carry).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(keepframe_runtime_depends "libvips42 (>= 8.10)")
foreach(av_library avformat avcodec swscale avutil)
  string(REGEX MATCH "^[0-9]+" av_major "${LIBAV_lib${av_library}_VERSION}")
  string(APPEND keepframe_runtime_depends ", lib${av_library}${av_major}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${keepframe_runtime_depends}")
# LibRaw is opened when the first RAW file is read; its package is named by
# the soname of the release built against (0.20 -> libraw20).
string(REGEX MATCH "^0\\.([0-9]+)" libraw_release "${LIBRAW_VERSION}")
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libraw${CMAKE_MATCH_1}")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

include(CPack)
