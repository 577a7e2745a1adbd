// The JSON writer gives the same bytes as the tree dump it replaces in the
// large replies, for every kind of string a stored text can hold.

#include "http/json_writer.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using penwold::http::JsonWriter;

namespace {

std::string dumped(const json& v) {
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(JsonWriter, StringsAsTheTreeDumpWritesThem) {
    const std::string cases[] = {
            "",
            "plain",
            R"({"type":"doc","content":[{"type":"text","text":"a \"quoted\" \\ word"}]})",
            "line\nbreak\ttab\rreturn\bback\fform",
            std::string("\x01\x1f\x7f", 3),
            std::string("nul\0inside", 10),
            "caf\u00e9 \u2026 \U0001F600 /slash",
            "\xff",                   // a stray byte
            "ok \xe2\x82 cut",        // a sequence cut short
            "\xed\xa0\x80 surrogate", // an encoded surrogate
            "\xc0\xaf overlong",
            "\xf4\x90\x80\x80 too high",
            // Long texts, read sixteen bytes at a time: whatever needs a look,
            // inside a block, at its edges and in the tail.
            std::string(40, 'x'),
            std::string(31, 'x') + "\"" + std::string(17, 'y'),
            std::string(16, 'x') + "\\" + std::string(15, 'y') + "\n",
            std::string(17, 'x') + "caf\u00e9" + std::string(30, 'y'),
            std::string(20, 'x') + "\xff" + std::string(20, 'y'),
            std::string(33, 'x') + std::string("\x1f\x00", 2) + std::string(3, 'y'),
            std::string(15, 'x') + "\x7f" + std::string(16, 'y') + "\xe2\x82",
    };
    for (const auto& text : cases) {
        JsonWriter w;
        w.string(text);
        EXPECT_EQ(w.text(), dumped(json(text))) << text;
    }
}

TEST(JsonWriter, ObjectsAndArraysWithSortedKeys) {
    JsonWriter w;
    w.begin_object();
    w.key("a").begin_array().end_array();
    w.member("b", std::int64_t{-3}).member("c", true).member("d", nullptr);
    w.key("e").begin_array().integer(1).string("x").begin_object().end_object().end_array();
    w.key("f").value(json(20.6));
    w.key("g").value(json(0.0));
    w.member("h", std::string("text"));
    w.end_object();
    json expected = {{"a", json::array()}, {"b", -3},  {"c", true},  {"d", nullptr}, {"e", {1, "x", json::object()}},
                     {"f", 20.6},          {"g", 0.0}, {"h", "text"}};
    EXPECT_EQ(w.text(), dumped(expected));
}

} // namespace
