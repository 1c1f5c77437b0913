# What `cmake --install` puts under the prefix: the three programs in bin, their man pages in
# share/man/man1 (written from man/ with the project's version), and the licence and README in
# share/doc/vistrel. Everything else a program needs at run time is compiled into it (vistrel's
# page and live-drag script, murmelo's Info.plist); devsim, the tests and the benchmarks stay in
# the build tree.
include(GNUInstallDirs)

install(TARGETS vistrel lenstrap murmelo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(program vistrel lenstrap murmelo)
  configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1 ${PROJECT_BINARY_DIR}/man/${program}.1
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES LICENSE README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
