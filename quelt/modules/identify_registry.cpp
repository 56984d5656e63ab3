// Live module records: acquired by identification, retired by the domain's close.
#include "modules/identify_registry.h"

#include <deque>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {
struct Pool {
    std::mutex mu;
    std::deque<quelt_module> slots;  // a deque never moves its elements on growth
    std::unordered_set<const quelt_module*> live;
    std::deque<quelt_module*> retired;  // oldest first
};

// Never destroyed: a handle may be checked from another library's destructor at exit.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}
}  // namespace

namespace quelt::registry {

quelt_module* acquire() {
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.mu);
    try {
        quelt_module* m;
        if (p.retired.size() > kQuarantine) {
            m = p.retired.front();
            p.retired.pop_front();
        } else {
            m = &p.slots.emplace_back();
        }
        *m = quelt_module{};
        p.live.insert(m);
        return m;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void retire(quelt_module* module) {
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.mu);
    module->valid = 0;
    module->domain = nullptr;
    p.live.erase(module);
    try {
        p.retired.push_back(module);
    } catch (const std::bad_alloc&) {
        // Not reused then: its memory simply stays with the pool.
    }
}

bool is_live(const quelt_module* module) {
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.mu);
    return p.live.count(module) != 0;
}

}  // namespace quelt::registry
