# Prints a report in the terminal's UTF-8, turning its code page 437 box bytes into
# the characters they stand for. Only for showing: the report file itself is left as it is.
find_program(ICONV iconv)
if(ICONV)
  execute_process(COMMAND ${ICONV} -f CP437 -t UTF-8 ${REPORT} RESULT_VARIABLE failed)
  if(NOT failed)
    return()
  endif()
endif()
file(READ ${REPORT} text)
message("${text}")
