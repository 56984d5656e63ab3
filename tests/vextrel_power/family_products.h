// Module products of the family table, for building PROM images of the families under test.
#ifndef TESTS_VEXTREL_POWER_FAMILY_PRODUCTS_H
#define TESTS_VEXTREL_POWER_FAMILY_PRODUCTS_H

#include <cstdint>
#include <string>

namespace powertest {

// The first product of `family` in the family table ("" when there is none).
std::string product_of_family(int32_t family);

}  // namespace powertest

#endif
