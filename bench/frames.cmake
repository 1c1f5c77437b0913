# frames_bench: the /frame and /stream routes under load (wake-up latency, fan-out, idle), each
# beside a reference in the same run; bench/frames_run.sh adds /frame throughput against nginx
# with wrk. Run: bench/frames_run.sh [build-dir]
add_executable(frames_bench frames_bench.cpp)
target_link_libraries(frames_bench PRIVATE v_hub v_http v_base)
target_include_directories(frames_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
