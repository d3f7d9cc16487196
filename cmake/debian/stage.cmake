# Turns CPack's staging tree into the Debian layout before the .deb is made
# (a CPack pre-build script; CPACK_HAKOWAKE_* come from cmake/install.cmake).
#
# The program reads the configuration beside itself, /usr/bin/hakowake.CFG.
# On Debian a configuration belongs in /etc, where dpkg keeps the user's
# edits across upgrades: the file moves to /etc/hakowake.CFG, a conffile, and
# the name beside the program becomes a link to it, which the program follows.

set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(usr "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(bin "${usr}/${CPACK_HAKOWAKE_BINDIR}")
set(man1 "${usr}/${CPACK_HAKOWAKE_MANDIR}/man1")
set(doc "${usr}/${CPACK_HAKOWAKE_DATAROOTDIR}/doc/hakowake")
set(overrides "${usr}/${CPACK_HAKOWAKE_DATAROOTDIR}/lintian/overrides")
set(debian "${CPACK_HAKOWAKE_DEBIAN_DIR}")

# The changelog names the version that is packaged, or the package is wrong.
file(STRINGS "${debian}/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^hakowake \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "${debian}/changelog does not begin with version ${CPACK_PACKAGE_VERSION}: ${top}")
endif()

# Folders 0755 and files 0644, whatever the umask.
function(put_file source destination)
  get_filename_component(folder "${destination}" DIRECTORY)
  while(NOT IS_DIRECTORY "${folder}")
    list(PREPEND missing "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  foreach(folder IN LISTS missing)
    file(MAKE_DIRECTORY "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  file(COPY_FILE "${source}" "${destination}")
  file(CHMOD "${destination}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

put_file("${bin}/hakowake.CFG" "${root}/etc/hakowake.CFG")
file(REMOVE "${bin}/hakowake.CFG")
file(CREATE_LINK /etc/hakowake.CFG "${bin}/hakowake.CFG" SYMBOLIC)

# What dh_strip leaves out besides the symbols.
execute_process(COMMAND "${CPACK_HAKOWAKE_STRIP}" --remove-section=.comment --remove-section=.note
                        "${bin}/hakowake"
                COMMAND_ERROR_IS_FATAL ANY)
if(CPACK_HAKOWAKE_PHOTO_MODULE)
  execute_process(COMMAND "${CPACK_HAKOWAKE_STRIP}" --remove-section=.comment --remove-section=.note
                          "${usr}/${CPACK_HAKOWAKE_PHOTO_MODULE}"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()

put_file("${debian}/copyright" "${doc}/copyright")
put_file("${debian}/changelog" "${doc}/changelog")
put_file("${debian}/lintian-overrides" "${overrides}/hakowake")
# Compressed without name or time stamp, so the same text gives the same bytes.
execute_process(COMMAND gzip -9 -n "${man1}/hakowake.1" "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
