# CPack runs this after it has put a package's files in its staging directory and before it makes
# the package: every file and directory gets a mode that depends on no umask (rwxr-xr-x for
# directories and programs, rw-r--r-- for the rest) and, where SOURCE_DATE_EPOCH is set, that
# time, so that the members of the .deb are the same wherever and whenever it is built (the
# .tar.gz and the .zip are made again in order by cmake/normalize_archives.cmake).
execute_process(COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch --no-dereference
                          --date=@$ENV{SOURCE_DATE_EPOCH} {} +
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
