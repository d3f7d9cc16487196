# Puts the sample configuration beside the built program when none is there.
# The copy there is the user's to edit: no later build replaces it, and
# removing it brings the sample back at the next build.
#   cmake -DSAMPLE=hakowake.CFG -DDESTINATION=build/hakowake.CFG -P sample_config.cmake

# A symbolic link, even a dangling one, is the user's choice too.
if(EXISTS "${DESTINATION}" OR IS_SYMLINK "${DESTINATION}")
  return()
endif()
file(COPY_FILE "${SAMPLE}" "${DESTINATION}")
message(STATUS "Sample configuration: ${DESTINATION}")
