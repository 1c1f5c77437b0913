# embed_resource(<target> <file> <symbol>): compiles <file> into <target> as
#   extern const char <symbol>[]; extern const std::size_t <symbol>_size;
# so resources stay real files in the tree and are never hand-escaped into C++.
function(embed_resource target file symbol)
  get_filename_component(abs ${file} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYM=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_gen.cmake
    DEPENDS ${abs} ${PROJECT_SOURCE_DIR}/cmake/embed_gen.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
