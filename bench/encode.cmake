# encode_bench: encodeFrame on a device-sized frame under each preset, side by side with
# libjpeg-turbo's own decode + encode of the same frame. Run: build/bin/encode_bench [frame.jpg]
add_executable(encode_bench encode_bench.cpp)
target_link_libraries(encode_bench PRIVATE v_encode)
target_compile_definitions(encode_bench PRIVATE
  ENCODE_BENCH_FIXTURE="${PROJECT_SOURCE_DIR}/../shared/fixtures/device-frame-1179x2556.jpg")
