// The check of every assigned I/O voltage: determined, within the range the connector's PROM
// gives, equal on all connectors of a cable or interconnection board, and equal all the way down
// and up a stack.
#include "core/log_macros.h"
#include "system/up_xboards.h"
#include "system/up_xvio.h"
#include "vextrel/errors.h"

namespace up {
namespace {

// Every rule failure returns this code after its messages.
constexpr int32_t kFailed = E_VEXTREL_INTERNAL_ERROR;

int32_t differs(vextrel_handle* system, const Connector& c, const Connector& other) {
    VEXTREL_ERROR("VIO rule check failed for connector <%s>:\n", connector_text(system, c, false));
    VEXTREL_ERROR(
        "  Because this connector is part of a interconnect board or cable all connectors of "
        "this\n");
    VEXTREL_ERROR("  board or cable must have the same VIO voltage assigned.\n");
    VEXTREL_ERROR("  The assigned VIO voltage of <%s> is %dmV\n", connector_text(system, c, false),
                  c.millivolt);
    VEXTREL_ERROR("  The assigned VIO voltage of <%s> is %dmV\n",
                  connector_text(system, other, false), other.millivolt);
    return kFailed;
}

// The first connector above `k` (recursively) whose voltage is not `mv`, or -1.
int32_t other_above(const Description& d, int32_t k, int32_t mv, size_t depth) {
    // The depth limit ends the search after more levels than there are connectors, so a cycle in
    // the `above` lists ends with -1 instead of endless recursion.
    if (depth > d.cons.size()) return -1;
    // Depth first: each connector above is compared before its own stack, so the first differing
    // one in `above` order is returned.
    for (int32_t a : d.cons[static_cast<size_t>(k)].above) {
        if (d.cons[static_cast<size_t>(a)].millivolt != mv) return a;
        const int32_t found = other_above(d, a, mv, depth + 1);
        if (found >= 0) return found;
    }
    return -1;
}

// Walks the whole chain below first, bounded by the connector count, then searches everything
// stacked above; each connector is compared with k's own voltage.
int32_t other_in_stack(const Description& d, int32_t k) {
    const int32_t mv = d.cons[static_cast<size_t>(k)].millivolt;
    int32_t below = d.cons[static_cast<size_t>(k)].below;
    for (size_t guard = 0; below >= 0 && guard <= d.cons.size(); ++guard) {
        if (d.cons[static_cast<size_t>(below)].millivolt != mv) return below;
        below = d.cons[static_cast<size_t>(below)].below;
    }
    return other_above(d, k, mv, 0);
}

int32_t other_on_board(const Description& d, const Connector& c) {
    // Module connectors, and connectors of boards that do not join their connectors, are not
    // checked here; otherwise the lowest index on the same board with another voltage is returned.
    if (c.xboard < 0 || !joins_its_connectors(d, c)) return -1;
    for (size_t k = 0; k < d.cons.size(); ++k)
        if (d.cons[k].xboard == c.xboard && d.cons[k].millivolt != c.millivolt)
            return static_cast<int32_t>(k);
    return -1;
}

int32_t check(vextrel_handle* system, const Description& d, int32_t k) {
    const Connector& c = d.cons[static_cast<size_t>(k)];
    // A voltage of 0 means none was ever assigned; this is checked before the range so an empty
    // value is not reported as out of range.
    if (c.millivolt == 0) {
        VEXTREL_ERROR("VIO rule check failed for connector <%s>:\n",
                      connector_text(system, c, false));
        VEXTREL_ERROR("  The VIO voltage of this connector was not determined.\n");
        return kFailed;
    }
    Range r{};
    int32_t s = connector_range(d, c, r);
    if (s != E_VEXTREL_OK) return s;
    if (c.millivolt < r.min || c.millivolt > r.max) {
        VEXTREL_ERROR("VIO rule check failed for connector <%s>:\n",
                      connector_text(system, c, false));
        VEXTREL_ERROR(
            "  The VIO voltage of %dmV is not within the supported range %dmV...%dmV of "
            "this connector.\n",
            c.millivolt, r.min, r.max);
        return kFailed;
    }
    int32_t other = other_on_board(d, c);
    // A board-wide mismatch is reported before any mismatch along the stack, and only one mismatch
    // is reported.
    if (other < 0) other = other_in_stack(d, k);
    return other < 0 ? E_VEXTREL_OK : differs(system, c, d.cons[static_cast<size_t>(other)]);
}

}  // namespace

int32_t vio_rule_check(vextrel_handle* system, Description& d) {
    VEXTREL_INFO("Performing VIO rule check for all connectors...\n");
    // Module connectors are checked and logged grouped by module index; each listing passes
    // raise=true so R3 motherboards show their module numbering.
    for (size_t m = 0; m < d.modules.size(); ++m) {
        for (size_t k = 0; k < d.cons.size(); ++k) {
            const Connector& c = d.cons[k];
            if (c.module != static_cast<int32_t>(m)) continue;
            int32_t s = check(system, d, static_cast<int32_t>(k));
            if (s != E_VEXTREL_OK) return s;
            VEXTREL_INFO("  VIO voltage for connector <%s> is set to %dmV\n",
                         connector_text(system, c, true), c.millivolt);
        }
    }
    for (size_t k = 0; k < d.cons.size(); ++k) {
        const Connector& c = d.cons[k];
        // Stacked connectors are checked only when their board has a configuration entry, and
        // unlike module connectors they are not logged.
        if (c.xboard < 0 || d.xb[static_cast<size_t>(c.xboard)].config.empty()) continue;
        int32_t s = check(system, d, static_cast<int32_t>(k));
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

}  // namespace up
