// A program may define a function whose name the system library also exports (some public
// names carry no prefix). The library's own calls must still reach its own function: opening a
// system flushes every management mailbox, and the program's flush_mbox is never called.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "support/system_fixture.h"

namespace {
std::atomic<int> program_flushes{0};
}  // namespace

// Deliberately not the library's declaration: only the name matters for the binding.
extern "C" int32_t flush_mbox(void*) {
    program_flushes++;
    return 0;
}

namespace {

class Interposition : public testsupport::SystemTest {};

TEST_F(Interposition, LibraryCallsItsOwnFunctionsNotTheProgramsOfTheSameName) {
    vemu::SystemOptions o;
    o.motherboards = 2;
    serve(o);
    ASSERT_EQ(open(), E_VEXTREL_OK);
    EXPECT_EQ(program_flushes.load(), 0);
}

}  // namespace
