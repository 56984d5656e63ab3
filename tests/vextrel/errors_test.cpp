/*
 * Checks vextrel_error_name across its own codes, the transport statuses, where it must give the
 * same text as quelt_status_name, and the gaps between them, which all read as unknown error.
 */
#include "vextrel/errors.h"

#include <gtest/gtest.h>

#include "quelt/status.h"

namespace {

struct NameCase {
    int32_t status;
    const char* name;
};

TEST(ErrorNames, TableCoversBothLibrariesAndTheGaps) {
    // Its own names run from 32768 to 32815; 32767, 32816, -1 and both int32 extremes fall in no
    // named range.
    const NameCase cases[] = {
        {0, "E_VEXTREL_OK"},
        {-1, "unknown error"},
        {1030, "E_QUELT_IDENTIFY_FAILED"},
        {4030, "E_AXI_WRITE_ERR"},
        {32767, "unknown error"},
        {32768, "E_VEXTREL_NO_PRIVILEGS"},
        {32769, "E_VEXTREL_IDPROM_CRC_INVALID"},
        {32784, "E_VEXTREL_MEASURED_VOLTAGE_TO_HIGH"},
        {32786, "E_VEXTREL_CONFIG_TO_MUCH_ENTRIES"},
        {32797, "E_VEXTREL_TIMEOUT"},
        {32814, "E_VEXTREL_I2C_NO_DEVICE"},
        {32815, "E_VEXTREL_FILE_MISSING"},
        {32816, "unknown error"},
        {INT32_MIN, "unknown error"},
        {INT32_MAX, "unknown error"},
    };
    for (const auto& c : cases) EXPECT_STREQ(vextrel_error_name(c.status), c.name) << c.status;
}

TEST(ErrorNames, CodesAreConsecutiveAndNamedAfterThemselves) {
    EXPECT_EQ(E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE, 32789);
    EXPECT_EQ(E_VEXTREL_ARM_MBOX_ERROR, 32796);
    EXPECT_EQ(E_VEXTREL_PLUGIN_CALL_FUNC_TYPE_BEFORE_UP, 32813);
    // rfind at position 0 tests only the prefix of each name from 32768 to 32815.
    for (int32_t s = E_VEXTREL_NO_PRIVILEGS; s <= E_VEXTREL_FILE_MISSING; ++s) {
        EXPECT_EQ(std::string(vextrel_error_name(s)).rfind("E_VEXTREL_", 0), 0u) << s;
    }
}

TEST(ErrorNames, TransportStatusesGiveTheTransportsText) {
    for (int32_t s : {1000, 1011, 1111, 2018, 5000}) {
        EXPECT_STREQ(vextrel_error_name(s), quelt_status_name(s)) << s;
    }
}

}  // namespace
