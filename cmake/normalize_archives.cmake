# CPack runs this after it has made the packages, so that they are the same wherever and by
# whomever they are built.
#
# CPack writes a .tar.gz or .zip with its members in the order the file system lists them and
# with the builder's user and group: such a package is made again here from its own members,
# sorted by name, owned by uid and gid 0 without names (the .zip without the extra fields that
# hold them), with modes that depend on no umask, at the time SOURCE_DATE_EPOCH where it is set,
# in a gzip stream without a time stamp or a .zip whose DOS times are UTC. Needs GNU tar and gzip
# for a .tar.gz, Info-ZIP's zip for a .zip.
#
# A .deb is sorted, owned by root and dated by its generator, but the members of its outer ar
# archive get the modes of CPack's temporary files, which follow the umask: they are set to
# rw-r--r--, as dpkg-deb writes them.
set(mtime "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(mtime --mtime=@$ENV{SOURCE_DATE_EPOCH})
endif()

# An ar member's header is 60 bytes: name 16, time 12, uid 6, gid 6, mode 8, size 10, "`\n".
function(set_ar_member_modes package)
  file(SIZE "${package}" size)
  set(offset 8)  # after "!<arch>\n"
  while(offset LESS size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    math(EXPR mode_offset "${offset} + 40")
    execute_process(COMMAND printf "%-8s" 100644
                    COMMAND dd "of=${package}" bs=1 seek=${mode_offset} conv=notrunc status=none
                    COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    set_ar_member_modes("${package}")
    continue()
  elseif(NOT package MATCHES "\\.(tar\\.gz|zip)$")
    continue()
  endif()
  if(package MATCHES "\\.zip$" AND NOT zip_program)
    find_program(zip_program zip)
    if(NOT zip_program)
      message(WARNING "no zip (Info-ZIP) is installed: ${package} is left as CPack made it, not reproducible")
      continue()
    endif()
  endif()
  set(members "${package}.members")
  file(REMOVE_RECURSE "${members}")
  file(MAKE_DIRECTORY "${members}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${package}" WORKING_DIRECTORY "${members}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chmod -R u=rwX,go=rX "${members}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${package}")
  if(package MATCHES "\\.tar\\.gz$")
    file(GLOB top RELATIVE "${members}" "${members}/*")
    execute_process(
      COMMAND tar --create --sort=name --format=gnu --owner=0 --group=0 --numeric-owner ${mtime} -C "${members}" ${top}
      COMMAND gzip -9n
      OUTPUT_FILE "${package}"
      COMMAND_ERROR_IS_FATAL ANY)
  else()
    file(GLOB_RECURSE names RELATIVE "${members}" "${members}/*")
    list(SORT names)
    if(mtime)
      execute_process(COMMAND touch --date=@$ENV{SOURCE_DATE_EPOCH} ${names} WORKING_DIRECTORY "${members}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${zip_program} -X -D -9 -q "${package}" ${names}
                    WORKING_DIRECTORY "${members}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${members}")
endforeach()
