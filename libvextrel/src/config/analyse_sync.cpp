// The synchronisation configuration of a motherboard: the source, strobes and pause of each of
// its eight synchronisation signals.
#include <vector>

#include "config/analysis.h"
#include "core/log_macros.h"
#include "vextrel/config.h"

namespace config_analysis {
namespace {

constexpr int32_t kSyncs = 8;

// Row k holds the two extra sources that sync_k may use besides the three common ones. Row 0 holds
// nulls because the k > 0 test gives sync_0 only the common sources.
const char* const kSiteSyncSources[kSyncs][2] = {
    {nullptr, nullptr},
    {"TA1_SRC_SYNC_1", "TA3_SRC_SYNC_1"},
    {"TC1_SRC_SYNC_0", "TC3_SRC_SYNC_0"},
    {"TC1_SRC_SYNC_1", "TC3_SRC_SYNC_1"},
    {"TA1_SRC_SYNC_2", "TA3_SRC_SYNC_2"},
    {"TA1_SRC_SYNC_3", "TA3_SRC_SYNC_3"},
    {"TC1_SRC_SYNC_2", "TC3_SRC_SYNC_2"},
    {"TC1_SRC_SYNC_3", "TC3_SRC_SYNC_3"},
};
// The trailing null ends the list, since the enum checks receive only a pointer and no count.
const char* const kStrobes[] = {"DISABLED", "EXT_0", "EXT_1", "EXT_2", "EXT_3", nullptr};

void analyse_sync(Run& run, const std::string& syncs, int32_t k) {
    const std::string sync = key_of("%s.sync_%d", syncs.c_str(), k);
    announce_exists(sync);
    if (!exists(run, sync)) {
        VEXTREL_WARNING(
            "  No configuration section for sync_%d within <%s> in the configuration file\n", k,
            syncs.c_str());
        return;
    }
    // For k = 2 the finished list is GENERATOR, PREV_MB, NEXT_MB, TC1_SRC_SYNC_0, TC3_SRC_SYNC_0,
    // then null.
    std::vector<const char*> sources = {"GENERATOR", "PREV_MB", "NEXT_MB"};
    if (k > 0) {
        sources.push_back(kSiteSyncSources[k][0]);
        sources.push_back(kSiteSyncSources[k][1]);
    }
    // Without this terminator, check_enum would read past the last source.
    sources.push_back(nullptr);
    check_enum(run, sync + ".source", sources.data());
    check_optional_enum(run, sync + ".strobe1_source", kStrobes);
    check_optional_enum(run, sync + ".strobe2_source", kStrobes);
    const std::string pause = sync + ".event_pause";
    // event_pause is optional. When present it must be an integer in 0..65535, so 70000 or a
    // string is refused.
    if (exists(run, pause)) {
        check_int_in_place(run, pause, 0, 65535, "  valid values are 0....65535\n", false);
    }
}

}  // namespace

void analyse_sync_configuration(Run& run, int32_t number) {
    const std::string mb = key_of(VEXTREL_KEY_MOTHERBOARD_FMT, number);
    const std::string syncs = mb + ".sync_configuration";
    announce_exists(syncs);
    if (!exists(run, syncs)) {
        VEXTREL_WARNING("  No <sync_configuration> section for <%s> in the configuration file\n",
                        mb.c_str());
        return;
    }
    // A missing sync_k section only warns, and the loop goes on. Any recorded failure throws Stop,
    // which ends the loop early.
    for (int32_t k = 0; k < kSyncs; ++k) analyse_sync(run, syncs, k);
}

}  // namespace config_analysis
