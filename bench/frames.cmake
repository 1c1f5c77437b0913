# frames_bench: the /frame and /stream routes under load (wake-up latency, fan-out, idle), each
# beside a reference in the same run; bench/frames_run.sh adds /frame throughput against nginx
# with wrk. Run: bench/frames_run.sh [build-dir]
# It reads its own threads' CPU time from /proc, so it is built where Linux is.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
add_executable(frames_bench frames_bench_linux.cpp)
target_link_libraries(frames_bench PRIVATE v_hub v_http v_base)
target_include_directories(frames_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
