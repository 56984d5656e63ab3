// Taking a health reading: every report read once, decoded, and handed out through C views.
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "health/health_reading.h"
#include "vextrel/errors.h"

namespace {

// Only level-0 paths on connectors 0, 4, 8 and 12 count as module sites; every other path in the
// board list is skipped.
bool is_site(const vextrel_prompath& p) {
    return p.level == 0 && (p.con == 0 || p.con == 4 || p.con == 8 || p.con == 12);
}

// Stops at the first motherboard whose status cannot be read and returns that code; the partly
// filled reading is then thrown away by vextrel_health_read.
int32_t read_motherboards(vextrel_handle* system, vextrel_health& reading) {
    for (int32_t m = 0; m < system->mb_count; ++m) {
        vextrel_mb_status status;
        const int32_t s = vextrel_get_mb_status(system, m, &status);
        if (s != E_VEXTREL_OK) return s;
        reading.boards.push_back(health::decode_motherboard(system->mb[m], status));
    }
    return E_VEXTREL_OK;
}

// Skips any path that is not a site or whose motherboard index lies outside 0 to mb_count-1, so
// system->mb[p.mb] below stays in range.
int32_t read_modules(vextrel_handle* system, vextrel_health& reading) {
    for (int32_t i = 0; i < system->board_count; ++i) {
        const vextrel_prompath p = system->boards[i];
        if (!is_site(p) || p.mb < 0 || p.mb >= system->mb_count) continue;
        vextrel_fm_status status;
        const int32_t con = static_cast<int32_t>(p.con);
        const int32_t s = vextrel_get_fm_status(system, p.mb, con, &status);
        // A board in a site that is not an FPGA module has no module report.
        if (s == E_VEXTREL_IDPROM_WRONG_ENTRY) continue;
        if (s != E_VEXTREL_OK) return s;
        reading.boards.push_back(health::decode_module(system->mb[p.mb], con, status));
    }
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

// Motherboards are read before modules, so the board views list every motherboard first. On any
// failure *out stays null, and the unique_ptr deletes the partial reading. The time is taken
// before any report is read, in seconds since the epoch.
int32_t vextrel_health_read(vextrel_handle* system, vextrel_health** out) {
    if (!system || !out) return E_VEXTREL_MISSING_HANDLE;
    *out = nullptr;
    // The nothrow form yields null instead of throwing out of this extern "C" function.
    std::unique_ptr<vextrel_health> reading(new (std::nothrow) vextrel_health);
    if (!reading) return E_VEXTREL_OUT_OF_MEMORY;
    reading->time =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    int32_t s = read_motherboards(system, *reading);
    if (s == E_VEXTREL_OK) s = read_modules(system, *reading);
    if (s != E_VEXTREL_OK) return s;
    // Views and problems are built only once every board is in `boards`, because the views point
    // into those boards.
    health::finish(*reading);
    *out = reading.release();
    return E_VEXTREL_OK;
}

// Deleting a null pointer does nothing, so freeing a failed or never-made reading is harmless.
void vextrel_health_free(vextrel_health* health) {
    delete health;
}

double vextrel_health_time(const vextrel_health* health) {
    return health ? health->time : 0.0;
}

uint32_t vextrel_health_board_count(const vextrel_health* health) {
    return health ? static_cast<uint32_t>(health->board_views.size()) : 0;
}

// The pointer stays valid until vextrel_health_free is called on the same reading.
const vextrel_health_board* vextrel_health_board_at(const vextrel_health* health, uint32_t index) {
    if (!health || index >= health->board_views.size()) return nullptr;
    return &health->board_views[index];
}

uint32_t vextrel_health_problem_count(const vextrel_health* health) {
    return health ? static_cast<uint32_t>(health->problems.size()) : 0;
}

const char* vextrel_health_problem_at(const vextrel_health* health, uint32_t index) {
    if (!health || index >= health->problems.size()) return nullptr;
    return health->problems[index].c_str();
}

// Any problem from a power_fail flag gives E_VEXTREL_POWER_FAIL. Every other problem, even an
// out-of-range current or temperature, gives E_VEXTREL_VOLTAGE_OUT_OF_RANGE.
int32_t vextrel_health_status(const vextrel_health* health) {
    if (!health) return E_VEXTREL_MISSING_HANDLE;
    if (health->problems.empty()) return E_VEXTREL_OK;
    return health->power_fail ? E_VEXTREL_POWER_FAIL : E_VEXTREL_VOLTAGE_OUT_OF_RANGE;
}

// The JSON text is rebuilt on each call. `needed` counts the terminating null, so 120 characters
// need 121 bytes. Calling with a null buffer still fills `needed` before returning
// E_VEXTREL_WRONG_PARAMETER, which lets a caller ask for the size first.
int32_t vextrel_health_json(const vextrel_health* health, char* buffer, size_t size,
                            size_t* needed) {
    if (!health) return E_VEXTREL_MISSING_HANDLE;
    const std::string text = health::to_json(*health);
    if (needed) *needed = text.size() + 1;
    if (!buffer || size < text.size() + 1) return E_VEXTREL_WRONG_PARAMETER;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return E_VEXTREL_OK;
}

}  // extern "C"
