# Installation and the Debian package.
#
# The program reads its configuration beside itself (its own path with the
# extension .CFG), so the sample hakowake.CFG goes into the same bin folder
# as the program. A hakowake.CFG that is already there is the user's own and
# is never replaced. The Debian package moves it to /etc and links it there
# (cmake/debian/stage.cmake).

include(GNUInstallDirs)

# Folders an install creates are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The hardening Debian's build flags give a package: checked string and
# memory calls where the compiler optimizes, and relocations read-only from
# the start.
if(NOT WIN32 AND NOT HAKOWAKE_SANITIZE)
  set(optimized $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  target_compile_definitions(hakowake_core PRIVATE $<${optimized}:_FORTIFY_SOURCE=2>)
  target_compile_definitions(hakowake PRIVATE $<${optimized}:_FORTIFY_SOURCE=2>)
  target_link_options(hakowake PRIVATE LINKER:-z,relro LINKER:-z,now)
  if(TARGET hakowake_exif)
    target_compile_definitions(hakowake_exif PRIVATE $<${optimized}:_FORTIFY_SOURCE=2>)
    target_link_options(hakowake_exif PRIVATE LINKER:-z,relro LINKER:-z,now)
  endif()
endif()

install(TARGETS hakowake RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The photo reader module of --dated-from=taken, where the program looks for
# it relative to itself.
if(TARGET hakowake_exif)
  install(TARGETS hakowake_exif LIBRARY DESTINATION ${HAKOWAKE_PHOTO_MODULE_DIR})
endif()

install(CODE "set(HAKOWAKE_SAMPLE_CFG \"${PROJECT_SOURCE_DIR}/hakowake.CFG\")")
install(CODE "set(HAKOWAKE_CFG_DIR \"${CMAKE_INSTALL_BINDIR}\")")
install(CODE [[
  if(IS_ABSOLUTE "${HAKOWAKE_CFG_DIR}")
    set(cfg_dir "${HAKOWAKE_CFG_DIR}")
  else()
    set(cfg_dir "${CMAKE_INSTALL_PREFIX}/${HAKOWAKE_CFG_DIR}")
  endif()
  if(EXISTS "$ENV{DESTDIR}${cfg_dir}/hakowake.CFG")
    message(STATUS "Keeping: $ENV{DESTDIR}${cfg_dir}/hakowake.CFG")
  else()
    file(INSTALL DESTINATION "${cfg_dir}" TYPE FILE
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
         FILES "${HAKOWAKE_SAMPLE_CFG}")
  endif()
]])

install(FILES ${PROJECT_SOURCE_DIR}/doc/hakowake.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The user unit of --watch, the folder as its instance (systemd/README in the
# unit's own comment). lib/, not the architecture's libdir: systemd reads
# user units from /usr/lib/systemd/user.
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/systemd/hakowake-watch@.service
          DESTINATION lib/systemd/user
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hakowake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Hakowake maintainers <hakowake@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sort files and LZH archives into directories by extension")
set(CPACK_PACKAGE_DESCRIPTION
  "Hakowake copies the files that match a wildcard into destination
directories chosen by their extensions, following a table of rules read
from hakowake.CFG beside the program, /usr/bin/hakowake.CFG: a link to
the conffile /etc/hakowake.CFG. An LZH archive goes where the
best-ranked extension among its members' names sends it; only the member
headers are read. With --archives, ZIP, 7z, RAR, cab, ISO and
tar files are routed by their members too, through libarchive. Files of
the same name are compared and skipped, replaced when older or
overwritten; a batch script of copy commands can be written instead.
Messages are Japanese, in code page 932 (UTF-8 on a UTF-8 terminal).")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# dpkg-shlibdeps reads the libraries the program really links; without it
# the list is the C++ runtime the program is built against.
# (CPack needs `file` besides dpkg-shlibdeps to find the programs.)
find_program(HAKOWAKE_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(HAKOWAKE_FILE file)
if(HAKOWAKE_DPKG_SHLIBDEPS AND HAKOWAKE_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  # The archive reader's filter of system calls is linked at start.
  if(HAKOWAKE_SECCOMP_LIBRARY AND HAKOWAKE_SECCOMP_INCLUDE)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libseccomp2")
  endif()
endif()
# libarchive is loaded when --archives asks for it, so dpkg-shlibdeps does
# not see it: the package of its ABI is named here, with the version built
# against (the sonames of Debian's libarchive13 and, since 2024, libarchive13t64).
if(LibArchive_FOUND)
  set(HAKOWAKE_LIBARCHIVE_PACKAGE "libarchive13 (>= ${LibArchive_VERSION}) | libarchive13t64")
  if(CPACK_DEBIAN_PACKAGE_DEPENDS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${HAKOWAKE_LIBARCHIVE_PACKAGE}")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${HAKOWAKE_LIBARCHIVE_PACKAGE}")
  endif()
endif()
# libmagic too is loaded when --content asks for it; the MIME table that
# names the extensions libmagic does not is media-types' /etc/mime.types.
if(HAKOWAKE_CONTENT)
  if(CPACK_DEBIAN_PACKAGE_DEPENDS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libmagic1")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmagic1")
  endif()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "media-types")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# cmake/debian/stage.cmake moves the configuration to /etc, links it beside
# the program, and adds what Debian asks of every package: the copyright
# file, the changelog, a compressed manual page, the lintian overrides.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/stage.cmake)
set(CPACK_HAKOWAKE_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_HAKOWAKE_BINDIR ${CMAKE_INSTALL_BINDIR})
if(TARGET hakowake_exif)
  set(CPACK_HAKOWAKE_PHOTO_MODULE ${HAKOWAKE_PHOTO_MODULE_DIR}/${HAKOWAKE_PHOTO_MODULE})
endif()
set(CPACK_HAKOWAKE_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_HAKOWAKE_DATAROOTDIR ${CMAKE_INSTALL_DATAROOTDIR})
set(CPACK_HAKOWAKE_STRIP ${CMAKE_STRIP})
# dpkg keeps a /etc/hakowake.CFG that the user changed across upgrades.
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "/etc/hakowake.CFG\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The Debian package and its manual page are for POSIX hosts.
if(HAKOWAKE_TESTS AND NOT WIN32)
  set(package_tests ${PROJECT_SOURCE_DIR}/tests/package)
  add_test(NAME package.man_page_renders
           COMMAND bash ${package_tests}/man_page.sh ${PROJECT_SOURCE_DIR}/doc/hakowake.1
                        ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/hakowake.CFG)
  add_test(NAME package.man_page_options_match_usage
           COMMAND bash ${package_tests}/man_options.sh $<TARGET_FILE:hakowake>
                        ${PROJECT_SOURCE_DIR}/doc/hakowake.1)
  add_test(NAME package.build_keeps_the_configuration
           COMMAND bash ${package_tests}/build_config.sh ${PROJECT_SOURCE_DIR} ${CMAKE_GENERATOR}
                        ${CMAKE_CXX_COMPILER})
  add_test(NAME package.cmake_install
           COMMAND bash ${package_tests}/install.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  add_test(NAME package.debian_package
           COMMAND bash ${package_tests}/deb.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                        ${PROJECT_VERSION})
  add_test(NAME package.debian_package_lintian
           COMMAND bash ${package_tests}/deb_lintian.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
  add_test(NAME package.debian_upgrade_keeps_the_configuration
           COMMAND bash ${package_tests}/deb_upgrade.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                        ${PROJECT_VERSION})
  set_tests_properties(package.debian_upgrade_keeps_the_configuration PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME package.license_is_mit
           COMMAND bash ${package_tests}/license.sh ${PROJECT_SOURCE_DIR})
endif()
