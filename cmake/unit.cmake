# add_unit(<target> SOURCES ... [DEPS ...] [TESTS ...] [TEST_PREFIX <p>] [TEST_DEPS ...]
#          [RESOURCES <file>=<symbol> ...])
# One unit of a program or a shared library: a static library of its sources that links what it
# depends on (PUBLIC, so its users see the same headers), the resources compiled into it, and one
# unit test per file in TESTS, named after the file (TEST_PREFIX first, where two programs have a
# test file of the same name), linking the unit and TEST_DEPS.
# Every unit is recorded in the global property PROJECT_UNITS; write_unit_graph() writes them
# with what each links, for scripts/check-architecture to compare with docs/ARCHITECTURE.md.
function(add_unit name)
  cmake_parse_arguments(U "" "TEST_PREFIX" "SOURCES;DEPS;TESTS;TEST_DEPS;RESOURCES" ${ARGN})
  add_library(${name} STATIC ${U_SOURCES})
  target_link_libraries(${name} PUBLIC ${U_DEPS})
  foreach(res IN LISTS U_RESOURCES)
    string(REPLACE "=" ";" pair ${res})
    list(GET pair 0 file)
    list(GET pair 1 sym)
    embed_resource(${name} ${file} ${sym})
  endforeach()
  foreach(t IN LISTS U_TESTS)
    get_filename_component(tn ${t} NAME_WE)
    add_unit_test(${U_TEST_PREFIX}${tn} SOURCES ${t} LIBS ${name} ${U_TEST_DEPS})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY PROJECT_UNITS ${name})
  set_property(TARGET ${name} PROPERTY UNIT_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# write_unit_graph(<file> [PROGRAMS ...]): one line per unit and per program named,
# "<target> <- <dep> <dep> ...", naming only the project's own units among what each links (the
# outside libraries are the packages' business), sorted, so that the file changes only when the
# graph does. Call it once every unit is declared.
function(write_unit_graph file)
  cmake_parse_arguments(G "" "" "PROGRAMS" ${ARGN})
  get_property(units GLOBAL PROPERTY PROJECT_UNITS)
  set(lines "")
  foreach(u IN LISTS units G_PROGRAMS)
    get_target_property(libs ${u} LINK_LIBRARIES)
    set(deps "")
    foreach(l IN LISTS libs)
      if(l IN_LIST units)
        list(APPEND deps ${l})
      endif()
    endforeach()
    list(SORT deps)
    list(REMOVE_DUPLICATES deps)
    list(JOIN deps " " deps)
    list(APPEND lines "${u} <- ${deps}")
  endforeach()
  list(SORT lines)
  list(JOIN lines "\n" text)
  file(WRITE ${file} "${text}\n")
endfunction()
