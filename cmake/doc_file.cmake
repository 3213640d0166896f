# Makes a document ready to install: gzipped as man and Debian read it (a manual page, a Debian
# changelog), or a manual page rendered as plain text with CR LF line ends for Windows, which has no
# man.
# usage: cmake -DPAGE=file -DOUTPUT=file -DFORMAT=gzip|text -DTOOL=gzip-or-groff -P doc_file.cmake
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
if(FORMAT STREQUAL "gzip")
  # -n leaves out the name and time, so that the same page gives the same bytes.
  execute_process(COMMAND ${TOOL} -9nc ${PAGE} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE failed)
elseif(FORMAT STREQUAL "text")
  # Plain ASCII: no escape sequences, no overstriking for bold and underline. WI=1: the page
  # speaks Windows' paths and set-up.
  execute_process(COMMAND ${TOOL} -man -Tascii -P-cbou -rLL=78n -rWI=1 ${PAGE} OUTPUT_VARIABLE text
    RESULT_VARIABLE failed)
  if(NOT failed)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${OUTPUT} "${text}")
  endif()
else()
  message(FATAL_ERROR "no format ${FORMAT}")
endif()
if(failed)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${TOOL} could not make ${OUTPUT} of ${PAGE}: ${failed}")
endif()
