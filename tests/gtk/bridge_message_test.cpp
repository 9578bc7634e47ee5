// Messages relayed from a page's bridge world: the source line, the channel,
// then the JSON body. A body nested past the batch limit is dropped before it
// is parsed (a recursive walk, copy or log of it would exhaust the stack).
#include "Platform/gtk/GtkBridgeScripts.h"

#include <gtest/gtest.h>

using halvane::gtk::decodeRelayedMessage;

TEST(RelayedBridgeMessage, DecodesAndDropsNestingBombs) {
  const auto message = decodeRelayedMessage(std::string_view("1app://localhost\nhalvane\n[[\"cb1\",\"Echo\",\"echo\",[1]]]"));
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->source.isMainFrame);
  EXPECT_EQ(message->source.origin, "app://localhost");
  EXPECT_EQ(message->name, "halvane");
  EXPECT_EQ(message->body[0][2], "echo");

  const std::string deep = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(decodeRelayedMessage("1app://localhost\nhalvane\n" + deep));
  for (size_t depth : {513u, 2000000u}) {
    const std::string bomb = "0https://evil.test\nhalvane\n" + std::string(depth, '[') + std::string(depth, ']');
    EXPECT_FALSE(decodeRelayedMessage(bomb)) << depth;
  }
  // Brackets inside strings do not count.
  EXPECT_TRUE(decodeRelayedMessage("1app://localhost\nhalvane\n[\"" + std::string(5000, '[') + "\"]"));
  EXPECT_FALSE(decodeRelayedMessage(std::string_view("1app://localhost\nhalvane\n[not json")));
  EXPECT_FALSE(decodeRelayedMessage(std::string_view("no line breaks")));
}
