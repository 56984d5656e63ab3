// Callback registration and dispatch, with callbacks of the test itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/plugin.h"

namespace {

// Every callback appends a tag ending in its func_type, so tests compare which callbacks ran and
// in what order.
std::vector<std::string> g_calls;
// Returned by general_a and xboard_cb, so a test can make them fail; general_b always returns
// E_VEXTREL_OK.
int32_t g_result = E_VEXTREL_OK;

int32_t general_a(vextrel_handle*, int32_t t, quelt_domain*) {
    g_calls.push_back("a" + std::to_string(t));
    return g_result;
}
int32_t general_b(vextrel_handle*, int32_t t, quelt_domain*) {
    g_calls.push_back("b" + std::to_string(t));
    return E_VEXTREL_OK;
}
// The tag is data/instance/func_type, showing which board's data and which instance configuration
// reached the call.
int32_t xboard_cb(vextrel_handle*, int32_t t, void* data, quelt_domain*, const char* instance) {
    g_calls.push_back(std::string(static_cast<const char*>(data)) + "/" + instance + "/" +
                      std::to_string(t));
    return g_result;
}

class Callbacks : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        // The globals outlive each test, so every test starts with no calls and a successful
        // result.
        g_result = E_VEXTREL_OK;
    }
    void TearDown() override { plugin_unload_all(&system_); }
    capture::Scope log_;
    // Zero-initialised, so callback_count starts at 0.
    vextrel_handle system_{};
};

TEST_F(Callbacks, RegistrationChecks) {
    struct Case {
        const char* vendor;
        const char* name;
        int32_t func_type;
        bool with_callback;
        const char* message;
    } cases[] = {
        {nullptr, "n", 0, true, "vendor parameter cannot be NULL"},
        {"v", nullptr, 0, true, "name parameter cannot be NULL"},
        {"v", "n", 6, true, "unsupported func_type: 6"},
        {"v", "n", -1, true, "unsupported func_type: -1"},
        {"v", "n", 5, false, "callback_func cannot be NULL"},
    };
    // Each case fails registration and logs its reason; capture::calls() is cleared so the match
    // is against this case only.
    for (const auto& c : cases) {
        capture::calls().clear();
        EXPECT_EQ(vextrel_plugin_register_xboard_callback(&system_, c.vendor, c.name, c.func_type,
                                                          c.with_callback ? xboard_cb : nullptr),
                  E_VEXTREL_PLUGIN_INIT_ERROR)
            << c.message;
        EXPECT_NE(capture::text().find(c.message), std::string::npos) << c.message;
    }
    // The ranges differ by kind: xboard rejects 6 and accepts 5, general rejects 7 and accepts 6;
    // a null general callback is rejected too.
    EXPECT_EQ(vextrel_plugin_register_general_callback(&system_, 7, general_a),
              E_VEXTREL_PLUGIN_INIT_ERROR);
    EXPECT_EQ(vextrel_plugin_register_general_callback(&system_, 2, nullptr),
              E_VEXTREL_PLUGIN_INIT_ERROR);
    // Failed registrations add nothing; one registration of each kind then brings the shared
    // callback_count to 2.
    EXPECT_EQ(system_.callback_count, 0);
    EXPECT_EQ(vextrel_plugin_register_general_callback(&system_, 6, general_a), E_VEXTREL_OK);
    EXPECT_EQ(vextrel_plugin_register_xboard_callback(&system_, "v", "n", 5, xboard_cb),
              E_VEXTREL_OK);
    EXPECT_EQ(system_.callback_count, 2);
}

TEST_F(Callbacks, GeneralRunsMatchingTypeInOrderAndStopsAtFailure) {
    ASSERT_EQ(vextrel_plugin_register_general_callback(&system_, 1, general_b), E_VEXTREL_OK);
    ASSERT_EQ(vextrel_plugin_register_general_callback(&system_, 2, general_a), E_VEXTREL_OK);
    ASSERT_EQ(vextrel_plugin_register_general_callback(&system_, 1, general_a), E_VEXTREL_OK);
    ASSERT_EQ(vextrel_plugin_register_general_callback(&system_, 1, general_b), E_VEXTREL_OK);
    // Registered as b(1), a(2), a(1), b(1): type 1 runs b1, a1, b1 in that order and skips the
    // type-2 callback.
    EXPECT_EQ(plugin_general_callbacks(&system_, 1), E_VEXTREL_OK);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b1", "a1", "b1"}));

    g_calls.clear();
    g_result = 77;
    // general_a now returns 77: dispatch stops after a1, the last b1 never runs, and the raw
    // status is logged as a number.
    EXPECT_EQ(plugin_general_callbacks(&system_, 1), E_VEXTREL_PLUGIN_CALL_ERROR);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b1", "a1"}));
    EXPECT_NE(capture::text().find("general callback to plugin function failed with status=77\n"),
              std::string::npos);
}

idprom eb(const char* size, const char* position, const char* vendor, const char* name) {
    // Zeroed first, so every field not set here is 0; board_type 8 with the strings given.
    idprom p{};
    p.board_type = 8;
    std::strcpy(p.size, size);
    std::strcpy(p.vendor, vendor);
    std::strcpy(p.name, name);
    std::strcpy(p.board_data.eb_v2.relative_connector_position, position);
    return p;
}

TEST_F(Callbacks, XboardMatchesKnownSizeVendorAndName) {
    idprom good = eb("A1A2", "a1", "ACME", "LOOP");
    idprom wrong_position = eb("A1A2", "a2", "ACME", "LOOP");
    idprom unknown_size = eb("Z9", "a1", "ACME", "LOOP");
    idprom other_name = eb("B1C1", "b1", "ACME", "OTHER");
    char d1[] = "good", d2[] = "pos", d3[] = "size", d4[] = "other", d5[] = "skipped";
    vextrel_xboard boards[] = {
        {&wrong_position, d2}, {&unknown_size, d3}, {&other_name, d4}, {&good, d1}};
    vextrel_xboard skipped[] = {{&good, d5}};
    // Instances with an empty or a null configuration are skipped; their "skipped" data must never
    // appear.
    vextrel_xboard_instance instances[] = {
        {"", skipped, 1}, {nullptr, skipped, 1}, {"inst cfg", boards, 4}};
    ASSERT_EQ(vextrel_plugin_register_xboard_callback(&system_, "ACME", "LOOP", 2, xboard_cb),
              E_VEXTREL_OK);
    ASSERT_EQ(vextrel_plugin_register_xboard_callback(&system_, "ACME", "LOOP", 4, xboard_cb),
              E_VEXTREL_OK);
    // Only the type-2 callback runs, once, for size A1A2 at position a1 with vendor ACME and name
    // LOOP; the same size at a2, unknown size Z9 and name OTHER are passed over.
    EXPECT_EQ(plugin_xboard_callbacks(&system_, instances, 3, 2), E_VEXTREL_OK);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"good/inst cfg/2"}));

    g_calls.clear();
    g_result = E_VEXTREL_TIMEOUT;
    // The type-4 callback returning E_VEXTREL_TIMEOUT fails the dispatch, which logs vendor, name,
    // instance and the status by name, unlike the raw 77 of the general path.
    EXPECT_EQ(plugin_xboard_callbacks(&system_, instances, 3, 4), E_VEXTREL_PLUGIN_CALL_ERROR);
    EXPECT_NE(capture::text().find("callback to plugin function for xboard [vendor='ACME', "
                                   "name='LOOP', instance='inst cfg'] failed with "
                                   "status=E_VEXTREL_TIMEOUT\n"),
              std::string::npos);
}

TEST_F(Callbacks, FirstSuccessfulBeforeUpCallbackTakesOver) {
    idprom good = eb("A1B2", "a1", "ACME", "LOOP");
    char d1[] = "first", d2[] = "second";
    vextrel_xboard boards[] = {{&good, d1}, {&good, d2}};
    vextrel_xboard_instance instance{"cfg", boards, 2};
    ASSERT_EQ(vextrel_plugin_register_xboard_callback(&system_, "ACME", "LOOP", 3, xboard_cb),
              E_VEXTREL_OK);
    // For type 3 the first successful callback ends the dispatch with
    // E_VEXTREL_PLUGIN_CALL_FUNC_TYPE_BEFORE_UP, so the second board is never called.
    EXPECT_EQ(plugin_xboard_callbacks(&system_, &instance, 1, 3),
              E_VEXTREL_PLUGIN_CALL_FUNC_TYPE_BEFORE_UP);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first/cfg/3"}));
}

}  // namespace
