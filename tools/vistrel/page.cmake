vistrel_unit(page
  SOURCES page.cpp
  DEPS v_base v_http v_encode
  TESTS page_test.cpp
  RESOURCES page.html=page_html)
# The test compares the embedded page with the file in the tree.
target_compile_definitions(page_test PRIVATE PAGE_HTML_PATH="${CMAKE_CURRENT_SOURCE_DIR}/page.html")
