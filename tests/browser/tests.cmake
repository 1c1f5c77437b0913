# Browser tests: Node's test runner drives the page in Debian's chromium (through playwright-core)
# and in WebKitGTK's MiniBrowser (through selenium-webdriver and WebKitWebDriver) against the real
# vistrel on the devsim stand-in device. Included by tests/CMakeLists.txt to add the CTest test;
# CTest then runs this same file as a script, which installs the locked node packages when they
# are missing or older than the lock file and runs every *.test.mjs here.
if(CMAKE_SCRIPT_MODE_FILE)
  # npm writes node_modules/.package-lock.json as it installs: a lock file newer than that (or no
  # install at all) means packages that were added or changed since.
  if(${DIR}/package-lock.json IS_NEWER_THAN ${DIR}/node_modules/.package-lock.json)
    execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${DIR}
                    RESULT_VARIABLE rc)
    if(rc)
      message(FATAL_ERROR "npm ci in ${DIR} failed: ${rc}")
    endif()
  endif()
  # Each test file starts its own vistrel and chromium; two at a time keeps the machine responsive.
  execute_process(COMMAND ${NODE} --test --test-concurrency=2 WORKING_DIRECTORY ${DIR}
                  RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "browser tests failed: ${rc}")
  endif()
  return()
endif()

find_program(NODE node)
find_program(NPM npm)
if(NOT NODE OR NOT NPM)
  message(STATUS "node or npm not found: browser tests skipped")
  return()
endif()
add_test(NAME browser
  COMMAND ${CMAKE_COMMAND} -DNODE=${NODE} -DNPM=${NPM} -DDIR=${CMAKE_CURRENT_LIST_DIR}
          -P ${CMAKE_CURRENT_LIST_FILE})
# 90 s on two cores running two tests at once (taskset -c 0,1 ctest -j 2; 21 s of it the video
# tests), 41 s at ctest -j 4; four times the slowest, plus a first run's npm ci.
set_tests_properties(browser PROPERTIES LABELS browser TIMEOUT 400
  ENVIRONMENT "VISTREL_BUILD=${CMAKE_BINARY_DIR}")
