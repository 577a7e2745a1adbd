// The validating scanner a save's body goes through accepts and refuses the
// same texts as the tree parse it replaced, and hands back each member's
// value as the very text that was sent.

#include "http/json_scan.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace penwold::http;
using nlohmann::json;

namespace {

// The cases where a scanner is most likely to differ from a parser.
const std::string kTexts[] = {
        // accepted
        "{}",
        " \t\r\n{ } \n",
        "\xEF\xBB\xBF{\"a\":1}", // a byte order mark first
        R"({"a":[],"b":{},"c":[{}],"d":[[[]]]})",
        R"({"n":[0,-0,1,-1,0.5,-12.25e+3,1E-2,1e308,123456789012345678901234567890,1e-400]})",
        R"({"s":"plain","e":"\" \\ \/ \b \f \n \r \t","u":"\u00e9\u2026\uD83D\uDE00\u0000"})",
        "{\"utf8\":\"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80 \x7F\"}",
        R"({"t":true,"f":false,"z":null})",
        R"({"a":1,"a":2})", // the last one counts
        R"({"\u0061":"escaped key"})",
        R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}]})",
        // refused
        "",
        "   ",
        "[]",
        "\"doc\"",
        "1",
        "null",
        "{",
        "}",
        R"({"a"})",
        R"({"a":})",
        R"({"a":1,})",
        R"({,"a":1})",
        R"({"a":[1,]})",
        R"({"a":[,1]})",
        R"({"a":1 "b":2})",
        R"({a:1})",
        R"({'a':1})",
        R"({"a":1}{})",
        R"({"a":1} x)",
        R"({"a":1}/*c*/)",
        R"({"a":01})",
        R"({"a":1.})",
        R"({"a":.5})",
        R"({"a":+1})",
        R"({"a":1e})",
        R"({"a":-})",
        R"({"a":1e400})",
        R"({"a":-1e400})",
        "{\"a\":" + std::string(310, '9') + "}", // too large for a double
        R"({"a":NaN})",
        R"({"a":tru})",
        R"({"a":True})",
        R"({"a":nul})",
        R"({"a":"\x"})",
        R"({"a":"\u12"})",
        R"({"a":"\uD83D"})", // a high half alone
        R"({"a":"\uD83Dx"})",
        R"({"a":"\uD83D\u0041"})",
        R"({"a":"\uDE00"})",       // a low half alone
        "{\"a\":\"tab\tinside\"}", // control characters unescaped
        std::string("{\"a\":\"nul\0\"}", 11),
        "{\"a\":\"\xFF\"}",             // a stray byte
        "{\"a\":\"\xC3\"}",             // a sequence cut short
        "{\"a\":\"\xC0\xAF\"}",         // overlong
        "{\"a\":\"\xED\xA0\x80\"}",     // an encoded surrogate
        "{\"a\":\"\xF4\x90\x80\x80\"}", // above U+10FFFF
        "{\"a\":\"unterminated}",
        "{\"a\":[1,2}",
        "{\"a\":{\"b\":1]}",
        "\xEF\xBB{}",
        // long strings, read sixteen bytes at a time: what stops the fast path
        // anywhere in a block or at its edges
        "{\"a\":\"" + std::string(40, 'x') + "\"}",
        "{\"a\":\"" + std::string(31, 'x') + "\\\"" + std::string(17, 'y') + "\"}",
        "{\"a\":\"" + std::string(20, 'x') + "\n" + std::string(20, 'y') + "\"}",
        "{\"a\":\"" + std::string(17, 'x') + "\xC3\xA9" + std::string(30, 'y') + "\"}",
        "{\"a\":\"" + std::string(16, 'x') + "\xC3" + std::string(30, 'y') + "\"}",
        "{\"a\":\"" + std::string(33, 'x') + "\x1F" + std::string(3, 'y') + "\"}",
        "{\"a\":\"" + std::string(15, 'x') + "\x7F\x80" + std::string(16, 'y') + "\"}",
        "{\"a\":\"" + std::string(48, 'x'),
};

TEST(JsonScan, AcceptsWhatTheParserAcceptsAndHandsBackTheSameValues) {
    for (const auto& text : kTexts) {
        const json parsed = json::parse(text, nullptr, false);
        const bool expected = !parsed.is_discarded() && parsed.is_object();
        const auto fields = object_fields(text);
        ASSERT_EQ(fields.has_value(), expected) << "[" << text << "]";
        if (!fields) continue;
        // Every member the parser keeps is there, last one first, and its
        // text reads back as the parser's value.
        for (const auto& [key, value] : parsed.items()) {
            const JsonField* field = find_field(*fields, key);
            ASSERT_NE(field, nullptr) << key;
            EXPECT_EQ(json::parse(field->text), value) << text;
            if (value.is_string()) EXPECT_EQ(decode_string(field->text), value.get<std::string>()) << text;
            const JsonKind kind = value.is_object()    ? JsonKind::object
                                  : value.is_array()   ? JsonKind::array
                                  : value.is_string()  ? JsonKind::string
                                  : value.is_boolean() ? JsonKind::boolean
                                  : value.is_null()    ? JsonKind::null
                                                       : JsonKind::number;
            EXPECT_EQ(field->kind, kind) << text;
        }
    }
}

TEST(JsonScan, ValuesAreTheTextsAsWritten) {
    const std::string text = R"({ "contentJson" : { "type" : "doc", "content" : [ ] } , "n" : 1.50 })";
    auto fields = object_fields(text);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 2u);
    EXPECT_EQ((*fields)[0].key, "contentJson");
    EXPECT_EQ((*fields)[0].text, R"({ "type" : "doc", "content" : [ ] })");
    EXPECT_EQ((*fields)[1].text, "1.50");
}

TEST(JsonScan, DeepNestingNeedsNoStack) {
    // Deep enough that a recursive descent would run out of stack.
    const std::size_t depth = 2'000'000;
    std::string deep = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    EXPECT_TRUE(object_fields(deep));
    deep.pop_back();
    deep.pop_back();
    EXPECT_FALSE(object_fields(deep + "}"));
}

} // namespace

namespace {

TEST(JsonScan, AnObjectValueListsItsOwnMembersOnly) {
    const std::string text =
            R"({"contentJson":{"content":[{"type":"paragraph","content":[{"type":"text"}]}],"type":"doc","n":[1,{"x":2}],"s":"v"},"k":1})";
    auto fields = object_fields(text, true);
    ASSERT_TRUE(fields);
    const JsonField* tree = find_field(*fields, "contentJson");
    ASSERT_NE(tree, nullptr);
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& m : tree->members) members.emplace_back(m.key, std::string(m.text));
    const std::vector<std::pair<std::string, std::string>> expected = {
            {"content", R"([{"type":"paragraph","content":[{"type":"text"}]}])"},
            {"type", R"("doc")"},
            {"n", R"([1,{"x":2}])"},
            {"s", R"("v")"},
    };
    EXPECT_EQ(members, expected);
    EXPECT_TRUE(find_field(*fields, "k")->members.empty());
}

} // namespace
