// Connector names typed by users: any text maps to a code or a refusal, and a code's name maps
// back to a code without crashing.
#include <string>

#include "vextrel/connectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    int32_t code = con_code_from_name(text.c_str());
    if (code > 0) con_name_masked(code, 0xFFFFFFFFu);
    return 0;
}
