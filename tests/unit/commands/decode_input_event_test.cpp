#include "commands/decode_input_event.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace kovala_desktop_lib::commands {
namespace {

using kovala_framework::Json;

std::string num(double value) {
    return Json(value).dump();
}

template <class Pointer>
std::string pointer(const char* name, const Pointer& e) {
    return std::string(name) + " " + num(e.x) + " " + num(e.y) + " " + Json(e.button).dump();
}

// Prints a decoded event in one line so that a table row can state its expectation as text.
struct Printer {
    std::string operator()(const Move& e) const { return "Move " + num(e.x) + " " + num(e.y); }
    std::string operator()(const Down& e) const { return pointer("Down", e); }
    std::string operator()(const Up& e) const { return pointer("Up", e); }
    std::string operator()(const Click& e) const { return pointer("Click", e); }
    std::string operator()(const Scroll& e) const {
        return "Scroll " + num(e.x) + " " + num(e.y) + " " + num(e.dy);
    }
    std::string operator()(const Key& e) const {
        return "Key " + Json(e.action).dump() + " " + Json(e.code).dump();
    }
    std::string operator()(const Langtoggle&) const { return "Langtoggle"; }
};

std::string decode_to_text(const Json& value) {
    auto decoded = decode_input_event(value);
    return decoded ? std::visit(Printer{}, decoded.value()) : "error: " + decoded.error();
}

struct Case {
    const char* event;     // JSON text of the "event" argument
    const char* expected;  // the decoded event as show() prints it, or "error: " and the message
};

TEST(DecodeInputEvent, DecodesOrRefusesEachWireForm) {
    const Case cases[] = {
        // Object form: any key order, integers become floats, unknown entries are skipped.
        {R"({"kind":"move","x":0.5,"y":0.5})", "Move 0.5 0.5"},
        {R"({"y":0,"x":1,"kind":"move"})", "Move 1.0 0.0"},
        {R"({"kind":"move","x":0.1,"x":0.9,"y":0})", "Move 0.9 0.0"},
        {R"({"kind":"move","x":-9223372036854775808,"y":18446744073709551615})",
         "Move -9.223372036854776e+18 1.8446744073709552e+19"},
        {R"({"kind":"move","x":1e308,"y":-0.0})", "Move 1e+308 -0.0"},
        {R"({"kind":"click","x":0.5,"y":0.5,"button":"left","extra":[1,{"a":null}]})",
         R"(Click 0.5 0.5 "left")"},
        {R"({"kind":"down","x":0.1,"y":0.2,"button":"middle"})", R"(Down 0.1 0.2 "middle")"},
        {R"({"kind":"up","x":0,"y":1,"button":""})", R"(Up 0.0 1.0 "")"},
        {R"({"kind":"scroll","x":0.5,"y":0.5,"dy":-3})", "Scroll 0.5 0.5 -3.0"},
        {R"({"kind":"key","action":" down","code":"keya"})", R"(Key " down" "keya")"},
        {R"({"kind":"key","action":"up","code":"KeyA","X":"ignored","Code":5})",
         R"(Key "up" "KeyA")"},
        {R"({"kind":"langtoggle","anything":true,"x":"not a number"})", "Langtoggle"},
        // Array form: fields in declared order.
        {R"(["down",0.25,0.5,"left"])", R"(Down 0.25 0.5 "left")"},
        {R"(["scroll",0,0,2])", "Scroll 0.0 0.0 2.0"},
        {R"(["key","down","Enter"])", R"(Key "down" "Enter")"},
        {R"(["langtoggle"])", "Langtoggle"},

        // Not an event at all.
        {R"("move")",
         R"(error: invalid type: string "move", expected internally tagged enum InputEvent)"},
        {"null", "error: invalid type: null, expected internally tagged enum InputEvent"},
        {"-3", "error: invalid type: integer `-3`, expected internally tagged enum InputEvent"},
        // The tag.
        {R"({"x":0.5,"y":0.5})", "error: missing field `kind`"},
        {"[]", "error: missing field `kind`"},
        {R"({"kind":"Move","x":0,"y":0})",
         "error: unknown variant `Move`, expected one of `move`, `down`, `up`, `click`, "
         "`scroll`, `key`, `langtoggle`"},
        {R"({"kind":" move"})",
         "error: unknown variant ` move`, expected one of `move`, `down`, `up`, `click`, "
         "`scroll`, `key`, `langtoggle`"},
        {R"({"kind":5})", "error: invalid type: integer `5`, expected variant identifier"},
        {R"({"kind":null,"x":"bad"})", "error: invalid type: null, expected variant identifier"},
        {"[7]", "error: invalid type: integer `7`, expected variant identifier"},
        {R"([["move"],0,0])", "error: invalid type: sequence, expected variant identifier"},
        // A bad tag is reported before a bad field, even when the field sorts first.
        {R"({"a":1,"button":7,"kind":"nope"})",
         "error: unknown variant `nope`, expected one of `move`, `down`, `up`, `click`, "
         "`scroll`, `key`, `langtoggle`"},
        // Missing fields: the first in declared order.
        {R"({"kind":"move","y":0.5})", "error: missing field `x`"},
        {R"({"kind":"move"})", "error: missing field `x`"},
        {R"({"kind":"down","x":0.1,"y":0.2})", "error: missing field `button`"},
        {R"({"kind":"key","code":"KeyA","Action":"down"})", "error: missing field `action`"},
        // Field types; the first bad entry in key order decides.
        {R"({"kind":"move","x":"0.5","y":0.5})",
         R"(error: invalid type: string "0.5", expected f64)"},
        {R"({"kind":"down","x":0.1,"y":0.2,"button":1})",
         "error: invalid type: integer `1`, expected a string"},
        {R"({"kind":"down","x":0.1,"y":0.2,"button":null})",
         "error: invalid type: null, expected a string"},
        {R"({"kind":"scroll","x":0,"y":0,"dy":[]})", "error: invalid type: sequence, expected f64"},
        {R"({"kind":"scroll","dy":"1","x":"0","y":0})",
         R"(error: invalid type: string "1", expected f64)"},
        {R"({"kind":"scroll","x":true,"y":{}})",
         "error: invalid type: boolean `true`, expected f64"},
        {R"({"kind":"key","action":1.5,"code":"KeyA"})",
         "error: invalid type: floating point `1.5`, expected a string"},
        // A type error is reported even when another field is missing.
        {R"({"kind":"scroll","y":false})", "error: invalid type: boolean `false`, expected f64"},
        // Array lengths.
        {R"(["langtoggle",1])", "error: invalid length 1, expected 0 elements in sequence"},
        {R"(["move",0.5])",
         "error: invalid length 1, expected struct variant InputEvent::Move with 2 elements"},
        {R"(["move"])",
         "error: invalid length 0, expected struct variant InputEvent::Move with 2 elements"},
        {R"(["move",0.5,0.5,0])", "error: invalid length 3, expected 2 elements in sequence"},
        {R"(["key","down"])",
         "error: invalid length 1, expected struct variant InputEvent::Key with 2 elements"},
        {R"(["click",0,0])",
         "error: invalid length 2, expected struct variant InputEvent::Click with 3 elements"},
        {R"(["scroll",0,0,1,2,3])", "error: invalid length 5, expected 3 elements in sequence"},
        // Field type errors come before the length check.
        {R"(["move","a"])", R"(error: invalid type: string "a", expected f64)"},
        {R"(["up",0,0,0,"extra"])", "error: invalid type: integer `0`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(decode_to_text(Json::parse(c.event)), c.expected);
    }
}

TEST(DecodeInputEvent, KeepsTextsByteForByteAndLeavesTheValueAlone) {
    // Texts with quotes, control bytes and invalid UTF-8 are stored exactly as received.
    const std::string odd = std::string("a\"b\\c\n\x01") + "\xff\xfe";
    const Json value = {{"kind", "key"}, {"action", odd}, {"code", std::string(1 << 20, 'k')}};
    const Json before = value;
    auto decoded = decode_input_event(value);
    ASSERT_TRUE(decoded) << decoded.error();
    const auto& key = std::get<Key>(decoded.value());
    EXPECT_EQ(key.action, odd);
    EXPECT_EQ(key.code.size(), std::size_t{1} << 20);
    EXPECT_EQ(value, before);

    // An unknown tag with bytes that are not UTF-8 is named unescaped and does not throw.
    auto refused = decode_input_event(Json{{"kind", "\xc3\x28"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().substr(0, 20), "unknown variant `\xc3\x28`");
}

TEST(DecodeInputEvent, SkipsDeeplyNestedValuesWithoutWalkingThem) {
    // Values it does not need are never descended into, however deep they are.
    Json deep = Json::array();
    for (int i = 0; i < 100000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    Json event = {{"kind", "move"}, {"x", 0}, {"y", 1}};
    event["extra"] = std::move(deep);
    EXPECT_EQ(decode_to_text(event), "Move 0.0 1.0");

    Json nested_field = {{"kind", "move"}, {"y", 0}};
    nested_field["x"] = std::move(event);
    EXPECT_EQ(decode_to_text(nested_field), "error: invalid type: map, expected f64");
}

}  // namespace
}  // namespace kovala_desktop_lib::commands
