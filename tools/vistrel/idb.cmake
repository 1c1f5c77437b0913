vistrel_unit(idb
  SOURCES idb.cpp
  DEPS v_base proc xcshim nlohmann_json::nlohmann_json
  TESTS idb_test.cpp)
