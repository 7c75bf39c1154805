/*
 * Builds objects through the chained Add calls of cli::JsonObject and compares the whole text, so
 * order, spacing and escapes all count. A second test feeds it keys that are not snake case and
 * expects an exception.
 */
#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(JsonWriter, WritesOneLineObjectsInOrder) {
  cli::JsonObject inner;
  inner.Add("slot", 1).AddNull("position");
  cli::JsonObject o;
  // 4294967296 is 2^32, one more than 32 bits can hold.
  o.Add("name", "B\"ear\n").Add("ok", true).Add("free_bytes", std::uint64_t{4294967296}).Add("delta", -3);
  // The empty optional must still appear, as null, and 2.5 with three decimals as 2.500.
  o.AddFixed("seconds", 2.5, 3).AddOptional("kbps", std::optional<int>{}).AddObject("story", inner);
  o.AddArray("list", {inner, inner});
  EXPECT_EQ(o.Text(),
            "{\"name\": \"B\\\"ear\\n\", \"ok\": true, \"free_bytes\": 4294967296, \"delta\": -3, \"seconds\": 2.500, "
            "\"kbps\": null, \"story\": {\"slot\": 1, \"position\": null}, \"list\": [{\"slot\": 1, \"position\": "
            "null}, {\"slot\": 1, \"position\": null}]}");
}

TEST(JsonWriter, RefusesKeysInAnotherStyle) {
  for (const char* key : {"sampleRate", "bit-rate", "_x", "x_", "a__b", "1st", ""}) {
    EXPECT_FALSE(cli::IsSnakeCase(key)) << key;
    cli::JsonObject o;
    EXPECT_THROW(o.Add(key, 1), std::logic_error) << key;
  }
  EXPECT_TRUE(cli::IsSnakeCase("bit_rate_kbps"));
}

}  // namespace
