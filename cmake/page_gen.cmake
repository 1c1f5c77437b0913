# Writes OUT, the page HTML with its stylesheet and script inlined, so that one file is served:
# the line <link rel="stylesheet" href="<name of CSS>"> becomes <style>, the CSS file's bytes and
# </style>; the line <script src="<name of JS>"></script> becomes <script>, the JS file's bytes and
# </script>. Every other byte of HTML is kept. Each of the two lines must be there exactly once.
function(inline_once page_var line inlined)
  set(page "${${page_var}}")
  string(FIND "${page}" "${line}" first)
  string(FIND "${page}" "${line}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "${HTML} must hold the line ${line} exactly once")
  endif()
  string(REPLACE "${line}" "${inlined}" page "${page}")
  set(${page_var} "${page}" PARENT_SCOPE)
endfunction()

file(READ ${HTML} page)
file(READ ${CSS} css)
file(READ ${JS} js)
get_filename_component(css_name ${CSS} NAME)
get_filename_component(js_name ${JS} NAME)
inline_once(page "<link rel=\"stylesheet\" href=\"${css_name}\">\n" "<style>\n${css}</style>\n")
inline_once(page "<script src=\"${js_name}\"></script>\n" "<script>\n${js}</script>\n")
file(WRITE ${OUT} "${page}")
