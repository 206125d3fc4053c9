#include <gtest/gtest.h>

#include "app/args.hpp"

namespace quorlen::app {
namespace {

TEST(Args, ArgumentErrorTexts) {
  const Payload json_args = nlohmann::json{{"q", "x"}, {"limit", -1}, {"name", 5}};
  const Args args("tamsel_cards", json_args);
  EXPECT_EQ(args.get<std::string>("theme").error(),
            "invalid args `theme` for command `tamsel_cards`: command tamsel_cards missing "
            "required key theme");
  EXPECT_EQ(args.get<std::uint32_t>("limit").error(),
            "invalid args `limit` for command `tamsel_cards`: invalid value: integer `-1`, "
            "expected u32");
  EXPECT_EQ(args.get<std::string>("name").error(),
            "invalid args `name` for command `tamsel_cards`: invalid type: integer `5`, expected "
            "a string");
  EXPECT_FALSE(args.get<std::optional<bool>>("forceRefresh")->has_value());

  const Payload bytes = RawBody{{1, 2, 3}, {}};
  EXPECT_EQ(Args("open_workspace", bytes).get<std::string>("workspaceId").error(),
            "invalid args `workspaceId` for command `open_workspace`: command open_workspace "
            "expected a value for key workspaceId but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace quorlen::app
