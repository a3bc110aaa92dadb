# Puts a manual page's Markdown together (see tavin_man_page in
# debian.cmake): cmake -DSOURCE=... -DOUTPUT=... -DNAME=... -DSUMMARY=...
# -DSEE_ALSO=page(1),page(7) -P manpage.cmake
file(READ ${SOURCE} body)
# The source's own title would stand as a stray line under NAME.
string(REGEX REPLACE "^# [^\n]*\n+" "" body "${body}")
string(REPLACE "," ";" pages "${SEE_ALSO}")
set(links "")
foreach(page IN LISTS pages)
  string(REGEX REPLACE "^([^(]+)\\((.*)\\)$" "**\\1**(\\2)" link "${page}")
  if(links)
    string(APPEND links ", ")
  endif()
  string(APPEND links "${link}")
endforeach()
file(WRITE ${OUTPUT} "## NAME\n\n${NAME} \\- ${SUMMARY}\n\n## DESCRIPTION\n\n${body}")
if(links)
  file(APPEND ${OUTPUT} "\n\n## SEE ALSO\n\n${links}\n")
endif()
