vistrel_unit(base
  SOURCES log.cpp settings.cpp run_dir.cpp home_dir.cpp
  DEPS fmt::fmt Threads::Threads
  TESTS settings_test.cpp)
