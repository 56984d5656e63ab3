// Rail names of the families, read from the same tables the status reader walks.
#include "power/families/fm_family.h"
#include "vextrel/fm_rails.h"

const char* vextrel_fm_rail_name(uint32_t family, uint32_t index) {
    const fm_power::Family* f =
        fm_power::family_of_code(vextrel_fm_family_code(static_cast<int32_t>(family)));
    if (!f || index >= f->rails.size()) return nullptr;
    return f->rails[index].name;
}
