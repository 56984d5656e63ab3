// Register reads and writes allocate nothing once their module has been talked to: every
// allocation of the calling thread is counted (the emulator runs on threads of its own).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "emu/emulator.h"
#include "quelt_core/domain_fixture.h"

namespace {
thread_local long t_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// Every other form the library may use, so that each allocation is counted and each one is
// released by the same allocator that made it.
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++t_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return operator new(n, std::nothrow);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

using namespace testsupport;

namespace {

TEST(RegisterPath, ReadsAndWritesAllocateNothing) {
    vemu::Emulator emu;
    emu.keep_raw_words(0);
    Config config(tcp_config(emu.start_tcp(0, "127.0.0.1")));
    quelt_domain* domain = nullptr;
    ASSERT_EQ(quelt_open_by_config_handle(&domain, config.get()), E_QUELT_OK);
    ASSERT_TRUE(emu.wait_connected(5000));
    quelt_module* regif = nullptr;
    ASSERT_EQ(quelt_identify_scan(domain), E_QUELT_OK);
    ASSERT_EQ(quelt_identify_by_address(domain, Addr{1, 0}, &regif), E_QUELT_OK);
    uint64_t run[128] = {};
    const uint32_t value = 7;
    auto exchange = [&] {
        return quelt_regif_write_32(regif, 0x100, 1, &value) == E_QUELT_OK &&
               quelt_regif_read_64(regif, 0x8000, 128, run) == E_QUELT_OK &&
               quelt_regif_read_64(regif, 6, 1, run) == E_QUELT_OK;
    };
    ASSERT_TRUE(exchange());  // the first exchange sets up the module's answer slot
    const long before = t_allocations;
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(exchange());
    EXPECT_EQ(t_allocations - before, 0);
    EXPECT_EQ(quelt_close(&domain), E_QUELT_OK);
    emu.stop();
}

}  // namespace
