# Renders the man page from its scdoc source: cmake -DSCDOC=... -DSRC=... -DDST=... -P render_man.cmake
# scdoc turns hyphenation off before .TH, which the man macros turn on again:
# names such as EtherNetIP_PORT and exit_status would then be broken at a
# hyphen that is not theirs. The page turns it off again after .TH.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SRC} OUTPUT_VARIABLE page RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "scdoc could not render ${SRC}")
endif()
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n" page "${page}")
file(WRITE ${DST} "${page}")
