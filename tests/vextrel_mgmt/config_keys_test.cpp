// Typed configuration look-ups: a key of another type, or a value the type cannot hold, is
// absent and leaves the output alone.
#include <gtest/gtest.h>
#include <libconfig.h>
#include <stdlib.h>

#include <string>

#include "vextrel/config.h"

namespace {

// Fixture that parses one in-memory configuration holding a string, a small int, a 64-bit int, a
// bool, a three-element list and a nested group, so each test can query keys of every kind.
class ConfigKeys : public ::testing::Test {
  protected:
    ConfigKeys() {
        config_init(&cfg_);
        // The L suffix makes libconfig store big as a 64-bit integer; 0x100000000 is 2^32, one
        // past what 32 bits can hold.
        EXPECT_EQ(
            config_read_string(&cfg_,
                               "backend = \"tcp\";\n"
                               "vextrel_debug = 0x40;\n"
                               "big = 0x100000000L;\n"
                               "flag = true;\n"
                               "plugin_list = (\"a\", \"b\", \"c\");\n"
                               "system_configuration = { motherboard_1 = { type = \"x\"; "
                               "clock_configuration = { clk_3 = { multiply = 4; }; }; }; };\n"),
            CONFIG_TRUE);
    }
    // Strings returned by look-ups point into cfg_, so they stay valid only until this destroy
    // runs.
    ~ConfigKeys() override { config_destroy(&cfg_); }
    config_t cfg_;
};

// Each row gives the expected result of the int, string and bool accessors for one key: at most
// one of them may succeed.
TEST_F(ConfigKeys, WrongTypeOrRangeIsAbsent) {
    struct Case {
        const char* key;
        bool as_int, as_string, as_bool;
    } cases[] = {
        {VEXTREL_KEY_BACKEND, false, true, false},
        {VEXTREL_KEY_VEXTREL_DEBUG, true, false, false},
        {"big", false, false, false},  // does not fit 32 bits
        {"flag", false, false, true},
        {VEXTREL_KEY_PLUGIN_LIST, false, false, false},
        {"no_such_key", false, false, false},
    };
    for (const Case& c : cases) {
        // The sentinels -7 and "untouched" show whether a failed look-up wrote to its output
        // anyway.
        int32_t i = -7, b = -7;
        const char* s = "untouched";
        EXPECT_EQ(vextrel_config_int(&cfg_, c.key, &i), c.as_int) << c.key;
        EXPECT_EQ(vextrel_config_string(&cfg_, c.key, &s), c.as_string) << c.key;
        EXPECT_EQ(vextrel_config_bool(&cfg_, c.key, &b), c.as_bool) << c.key;
        if (!c.as_int) {
            EXPECT_EQ(i, -7) << c.key;
        }
        if (!c.as_string) {
            EXPECT_STREQ(s, "untouched") << c.key;
        }
        if (!c.as_bool) {
            EXPECT_EQ(b, -7) << c.key;
        }
    }
    // The 64-bit accessor accepts the key that the 32-bit one refused, and returns the full value.
    int64_t big = 0;
    EXPECT_EQ(vextrel_config_int64(&cfg_, "big", &big), 1);
    EXPECT_EQ(big, 0x100000000LL);
    int32_t mask = 0;
    ASSERT_EQ(vextrel_config_int(&cfg_, VEXTREL_KEY_VEXTREL_DEBUG, &mask), 1);
    EXPECT_EQ(mask, 0x40);
}

// Key patterns are filled in with indices: list elements are zero-based, so index 2 of ("a", "b",
// "c") is "c".
TEST_F(ConfigKeys, PatternsFormListAndNestedKeys) {
    char key[128];
    ASSERT_EQ(vextrel_config_key(key, sizeof key, VEXTREL_KEY_PLUGIN_LIST_ELEM_FMT, 2), 1);
    const char* s = nullptr;
    ASSERT_EQ(vextrel_config_string(&cfg_, key, &s), 1);
    EXPECT_STREQ(s, "c");
    EXPECT_EQ(vextrel_config_list_length(&cfg_, VEXTREL_KEY_PLUGIN_LIST), 3);
    // A key that names a scalar rather than a list reports length 0.
    EXPECT_EQ(vextrel_config_list_length(&cfg_, VEXTREL_KEY_BACKEND), 0);

    // Motherboard 1 and clock 3 lead through the nested groups to multiply = 4.
    ASSERT_EQ(vextrel_config_key(key, sizeof key, VEXTREL_KEY_CLOCK_MULTIPLY_FMT, 1, 3), 1);
    int32_t v = 0;
    ASSERT_EQ(vextrel_config_int(&cfg_, key, &v), 1);
    EXPECT_EQ(v, 4);
    ASSERT_EQ(vextrel_config_key(key, sizeof key, VEXTREL_KEY_MOTHERBOARD_FMT, 1), 1);
    const config_setting_t* mb = config_lookup(&cfg_, key);
    ASSERT_NE(mb, nullptr);
    // Member accessors look inside a group; type holds a string, so the int accessor finds
    // nothing.
    EXPECT_EQ(vextrel_setting_string(mb, VEXTREL_MEMBER_TYPE, &s), 1);
    EXPECT_STREQ(s, "x");
    EXPECT_EQ(vextrel_setting_int(mb, VEXTREL_MEMBER_TYPE, &v), 0);

    // A key cut short would name another setting: it must find nothing instead.
    char small[24];
    // The nested key does not fit in 24 bytes, so building it fails, and a look-up with the
    // leftover buffer must still find nothing.
    EXPECT_EQ(vextrel_config_key(small, sizeof small, VEXTREL_KEY_CLOCK_MULTIPLY_FMT, 1, 3), 0);
    EXPECT_EQ(vextrel_config_int(&cfg_, small, &v), 0);
}

// An environment variable counts as set even when its value is empty.
TEST(ConfigEnvironment, SetMeansPresentEvenWhenEmpty) {
    unsetenv(VEXTREL_ENV_IGNORE_REVISIONS);
    EXPECT_EQ(vextrel_env_is_set(VEXTREL_ENV_IGNORE_REVISIONS), 0);
    setenv(VEXTREL_ENV_IGNORE_REVISIONS, "", 1);
    EXPECT_EQ(vextrel_env_is_set(VEXTREL_ENV_IGNORE_REVISIONS), 1);
    // Unset it again so later tests start with the same environment.
    unsetenv(VEXTREL_ENV_IGNORE_REVISIONS);
    char name[64];
    ASSERT_EQ(vextrel_config_key(name, sizeof name, VEXTREL_ENV_PMBUS_FILE_FMT, "ZETA"), 1);
    EXPECT_STREQ(name, "LIBVEXTREL_ZETA_PMBUS_FILE");
}

}  // namespace
