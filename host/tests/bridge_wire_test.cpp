/*
 * Pins the text that crosses the page bridge. Calls from the page are parsed out of literal
 * strings, replies and failures are built and then parsed back as JSON, and the generated page
 * script is searched for the pieces each transport must or must not hold. The tests share no state
 * and open no window, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "bridge_wire.hpp"

using varnel::BridgeTransport;

TEST(TaggedCall, TakesAPositiveSafeIdThenTheMessage) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> id;
    std::string_view message;
  };
  // The space after the id is required even when the message is empty: "42 " is a call, "1" is
  // not. Ids stop below 2^53 because a JavaScript number cannot tell 2^53 from 2^53 + 1. The long
  // run of nines does not even fit 64 bits and must be refused, not wrapped.
  const Case cases[] = {
      {R"(1 {"cmd":"a"})", 1, R"({"cmd":"a"})"},
      {"42 ", 42, ""},
      {"9007199254740991 x", 9007199254740991ull, "x"},  // 2^53 - 1, the page's largest
      {"9007199254740992 x", std::nullopt, ""},
      {"99999999999999999999999 x", std::nullopt, ""},
      {"0 x", std::nullopt, ""},
      {"01 x", std::nullopt, ""},
      {"-1 x", std::nullopt, ""},
      {"+1 x", std::nullopt, ""},
      {"1.5 x", std::nullopt, ""},
      {" 1 x", std::nullopt, ""},
      {"1", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"abc {}", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto call = varnel::parse_tagged_call(c.text);
    // Once both sides agree on whether there is an id, passing the `continue` means both optionals
    // can be dereferenced. The message column of a refused case is not compared.
    ASSERT_EQ(call.has_value(), c.id.has_value()) << c.text;
    if (!call) continue;
    EXPECT_EQ(call->id, *c.id) << c.text;
    EXPECT_EQ(call->message, c.message) << c.text;
  }
}

TEST(TaggedCall, AnswersCarryTheValueAsJsonText) {
  const nlohmann::json value = {{"name", "ルーリング.csv"}, {"n", 3}, {"none", nullptr}};
  const auto reply = nlohmann::json::parse(varnel::reply_message(7, value));
  EXPECT_EQ(reply["__varnel"], "reply");
  EXPECT_EQ(reply["id"], 7);
  EXPECT_EQ(reply["ok"], true);
  // The page runs JSON.parse on it and must get the same value back.
  EXPECT_EQ(nlohmann::json::parse(reply["value"].get<std::string>()), value);
  EXPECT_EQ(nlohmann::json::parse(varnel::reply_message(8, nullptr))["value"], "null");

  const auto failure = nlohmann::json::parse(varnel::failure_message(9, "refused \"x\"\n"));
  EXPECT_EQ(failure["ok"], false);
  EXPECT_EQ(failure["id"], 9);
  EXPECT_EQ(failure["error"], "refused \"x\"\n");
  EXPECT_FALSE(failure.contains("value"));

  // Bytes that are not UTF-8 never make the answer unreadable.
  EXPECT_TRUE(nlohmann::json::accept(varnel::failure_message(1, "bad \xff byte")));
  // nlohmann's default dump throws on bytes that are not UTF-8. A reply is at risk twice, since
  // the value is first written as JSON text and that text is then placed in the outer object.
  EXPECT_TRUE(nlohmann::json::accept(varnel::reply_message(1, std::string("bad \xff byte"))));
}

TEST(HostObjectScript, WebView2CopyStaysInOurTopDocument) {
  const auto script = varnel::host_object_script(BridgeTransport::WebView2, "varnel://localhost");
  EXPECT_NE(script.find(R"(window !== window.top || window.location.origin !== "varnel://localhost")"),
            std::string::npos);
  EXPECT_NE(script.find("webview.postMessage("), std::string::npos);
  EXPECT_EQ(script.find("varnel:call"), std::string::npos);
  // An origin is written as a string literal, whatever it holds.
  const auto odd = varnel::host_object_script(BridgeTransport::WebView2, "a\"b</script>");
  EXPECT_NE(odd.find(R"("a\"b</script>")"), std::string::npos);

  const auto webkit = varnel::host_object_script(BridgeTransport::WebKitRelay, "varnel://localhost");
  EXPECT_NE(webkit.find("varnel:call"), std::string::npos);
  EXPECT_EQ(webkit.find("chrome.webview"), std::string::npos);
  for (const auto* s : {&script, &webkit}) {
    // With position 0, rfind can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(s->rfind("(() => {", 0), 0u);
    EXPECT_EQ(s->substr(s->size() - 5), "})();");
    EXPECT_NE(s->find("__VARNEL__"), std::string::npos);
  }
}
