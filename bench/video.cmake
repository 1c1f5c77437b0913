# h264_encode_bench: the H.264 encoder alone on the frames of a recording, the reference that
# bench/glass_bench.mjs sets beside vistrel's CPU with a /video viewer.
# Run: build/bin/h264_encode_bench frames.rec [bitrate] [rounds]
# Linux only: the quality is read back through OpenH264's decoder, which v_h264 links there.
if(NOT APPLE)
  add_executable(h264_encode_bench h264_encode_bench.cpp)
  target_link_libraries(h264_encode_bench PRIVATE v_h264)
endif()
