#include "capture/list.h"

#include <gtest/gtest.h>

namespace lenstrap {
namespace {

ServerWindow entry(std::int64_t number, Rect bounds) {
  ServerWindow e;
  e.layer = 0;
  e.number = number;
  e.bounds = bounds;
  return e;
}

TEST(ListRecords, Filters) {
  ServerWindow offLayer = entry(5, {0, 0, 100, 100});
  offLayer.layer = 3;
  ServerWindow noLayer = entry(6, {0, 0, 100, 100});
  noLayer.layer.reset();
  ServerWindow noBounds = entry(7, {});
  noBounds.bounds.reset();
  ServerWindow noNumber = entry(0, {0, 0, 100, 100});
  noNumber.number.reset();
  std::vector<ServerWindow> in = {entry(1, {0, 0, 39, 100}),
                                  entry(2, {0, 0, 100, 39}),
                                  entry(3, {0, 0, 40, 40}),
                                  offLayer,
                                  noLayer,
                                  noBounds,
                                  noNumber,
                                  entry(-1, {0, 0, 50, 50}),
                                  entry(4294967296, {0, 0, 50, 50}),
                                  entry(4294967295, {0, 0, 50, 50})};
  std::vector<std::int64_t> ids;
  for (const auto& r : listRecords(in)) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4294967295}));
}

TEST(ListRecords, Values) {
  ServerWindow full = entry(9, {-100.7, 20.2, 500.9, 300.99});
  full.ownerPID = 321;
  full.ownerName = "Simulator";
  full.name = "iPhone 15 Pro \xE2\x80\x93 iOS 17.0";
  full.bundleId = "com.apple.iphonesimulator";
  ServerWindow bare = entry(10, {10, 10, -60, 80});  // a size counts without its sign
  auto got = listRecords({full, bare});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (ListedWindow{9, "Simulator", "com.apple.iphonesimulator",
                                  "iPhone 15 Pro \xE2\x80\x93 iOS 17.0", 321, -100, 20, 500, 300}));
  EXPECT_EQ(got[1], (ListedWindow{10, "", "", "", 0, -50, 10, 60, 80}));
}

TEST(EncodeList, ExactBytes) {
  EXPECT_EQ(encodeList({}), "[]");
  auto doc = encodeList({{1, "A/B", "org.a", "t \"q\"\n\x01", 5, -1, 2, 40, 41},
                         {2, "", "", "Caf\xC3\xA9 \xFF", 0, 0, 0, 50, 60}});
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc,
            "[{\"app\":\"A\\/B\",\"bundleId\":\"org.a\",\"h\":41,\"id\":1,\"pid\":5,"
            "\"title\":\"t \\\"q\\\"\\n\\u0001\",\"w\":40,\"x\":-1,\"y\":2},"
            "{\"app\":\"\",\"bundleId\":\"\",\"h\":60,\"id\":2,\"pid\":0,"
            "\"title\":\"Caf\xC3\xA9 \xEF\xBF\xBD\",\"w\":50,\"x\":0,\"y\":0}]");
}

}  // namespace
}  // namespace lenstrap
