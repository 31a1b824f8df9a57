#include "updater/config.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using updater::AppConfig;
using Value = base::json::Value;

// The pubkey text. validate_config only requires it to hold a visible character, as the " x " case
// shows; it does not read the key's form.
const std::string KEY(152, 'R');

Value good_settings() {
    return Value::parse(
        R"({"endpoints":["https://api.zarvo.network/desktop-updates/zarvo/latest.json"],
                            "pubkey":")" +
        KEY + R"(","requireSignedVersion":true})");
}

TEST(ValidateConfig, EveryRuleRefusesWithOneCode) {
    struct Case {
        const char* name;
        std::function<void(AppConfig&)> change;
        bool valid;
    };
    // Builds a change that sets one member of the updater object, inserting it if it is absent.
    const auto set = [](const char* key, Value value) {
        return [key, value](AppConfig& c) { (*c.updater)[key] = value; };
    };
    // Builds a change that removes one member of the updater object.
    const auto drop = [](const char* key) {
        return [key](AppConfig& c) { c.updater->erase(key); };
    };
    const Case cases[] = {
        {"as configured", [](AppConfig&) {}, true},
        {"beta identifier", [](AppConfig& c) { c.identifier = "ru.brastelo.zarvo.beta"; }, true},
        {"other identifier", [](AppConfig& c) { c.identifier = "ru.brastelo.zarvo.dev"; }, false},
        {"identifier in capitals", [](AppConfig& c) { c.identifier = "RU.brastelo.zarvo"; }, false},
        {"identifier with a trailing zero byte",
         [](AppConfig& c) { c.identifier = std::string("ru.brastelo.zarvo\0", 18); }, false},
        {"no updater entry", [](AppConfig& c) { c.updater.reset(); }, false},
        {"requireSignedVersion missing", drop("requireSignedVersion"), false},
        {"requireSignedVersion false", set("requireSignedVersion", false), false},
        {"requireSignedVersion as text", set("requireSignedVersion", "true"), false},
        {"pubkey missing", drop("pubkey"), false},
        {"pubkey not a string", set("pubkey", 5), false},
        {"pubkey empty", set("pubkey", ""), false},
        {"pubkey only white space", set("pubkey", " \t\n\u00a0\u3000\u2028"), false},
        {"pubkey with one visible character", set("pubkey", " x "), true},
        {"insecure transport true", set("dangerousInsecureTransportProtocol", true), false},
        {"insecure transport false", set("dangerousInsecureTransportProtocol", false), true},
        {"invalid certs true", set("dangerousAcceptInvalidCerts", true), false},
        {"invalid certs as the text true", set("dangerousAcceptInvalidCerts", "true"), true},
        {"invalid certs as 1", set("dangerousAcceptInvalidCerts", 1), true},
        {"invalid hostnames true", set("dangerousAcceptInvalidHostnames", true), false},
        {"invalid hostnames null", set("dangerousAcceptInvalidHostnames", nullptr), true},
        {"endpoints missing", drop("endpoints"), false},
        {"endpoints empty", set("endpoints", Value::array()), false},
        {"endpoints not an array", set("endpoints", "https://a.example/x"), false},
        {"endpoint over http", set("endpoints", Value::array({"http://a.example/x"})), false},
        {"endpoint in capitals", set("endpoints", Value::array({"HTTPS://a.example/x"})), false},
        {"endpoint of only the scheme", set("endpoints", Value::array({"https://"})), true},
        {"endpoint shorter than the scheme", set("endpoints", Value::array({"https:/"})), false},
        {"second endpoint not a string", set("endpoints", Value::array({"https://a.example/x", 7})),
         false},
        {"two good endpoints",
         set("endpoints", Value::array({"https://a.example/x", "https://b.example/y"})), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the good configuration, so only its own change is judged.
        AppConfig config{"ru.brastelo.zarvo", "0.3.0", good_settings()};
        c.change(config);
        const auto valid = updater::validate_config(config);
        EXPECT_EQ(valid.has_value(), c.valid);
        if (!valid) {
            EXPECT_EQ(valid.error(), "UPDATE_CONFIG_INVALID");
        }
    }
}

// channel maps the two exact identifiers to stable and beta. A trailing dot, a shorter prefix, an
// empty text or a difference in case are each refused.
TEST(Channel, ExactIdentifiersOnly) {
    EXPECT_EQ(updater::channel("ru.brastelo.zarvo"), "stable");
    EXPECT_EQ(updater::channel("ru.brastelo.zarvo.beta"), "beta");
    for (const std::string_view other :
         {"ru.brastelo.zarvo.", "ru.brastelo.zarv", "", "ru.brastelo.zarvo.Beta"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(updater::channel(other).error(), "UPDATE_CONFIG_INVALID");
    }
}

}  // namespace
