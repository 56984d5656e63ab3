// Builds a module from its family's wiring: PROM, expanders with their input rules, monitors and
// converters, all placed below the module's site.
#include "emu/fpga_module.h"

#include <cstring>
#include <stdexcept>

#include "fpga_modules/module_prom.h"
#include "fpga_modules/wiring.h"
#include "vextrel/constants.h"
#include "vextrel/fm_power.h"

namespace vemu {
namespace {

// Ties a family code to the family's name and the function that builds its wiring.
struct FamilyEntry {
    int32_t code;
    const char* name;
    FmWiring (*wiring)();
};

// Two product codes map to the beta family.
constexpr FamilyEntry kFamilies[] = {
    {VEXTREL_FM_CODE_ALPHA, "alpha", alpha_wiring},
    {VEXTREL_FM_CODE_BETA, "beta", beta_wiring},
    {VEXTREL_FM_CODE_BETA_PS, "beta", beta_wiring},
    {VEXTREL_FM_CODE_GAMMA, "gamma", gamma_wiring},
    {VEXTREL_FM_CODE_DELTA, "delta", delta_wiring},
    {VEXTREL_FM_CODE_ZETA, "zeta", zeta_wiring},
    {VEXTREL_FM_CODE_ETA, "eta", eta_wiring},
    {VEXTREL_FM_CODE_IOTA, "iota", iota_wiring},
    {VEXTREL_FM_CODE_KAPPA, "kappa", kappa_wiring},
    {VEXTREL_FM_CODE_THETA, "theta", theta_wiring},
    {VEXTREL_FM_CODE_MU, "mu", mu_wiring},
    {VEXTREL_FM_CODE_LAMBDA, "lambda", lambda_wiring},
};

// Resolves a product name to its family code; nullptr when no entry carries that code.
const FamilyEntry* entry_of_product(const std::string& product) {
    const int32_t code = vextrel_fm_family_code(fm_family_from_name(product.c_str()));
    for (const FamilyEntry& e : kFamilies) {
        if (e.code == code) return &e;
    }
    return nullptr;
}

// True when the surroundings condition holds, that is when the knob that breaks it is not set; a
// broken condition removes the external input bit.
bool surrounding(Surround what, const FmKnobs& knobs) {
    switch (what) {
        case Surround::fan_simple:
            return !knobs.full_fan;
        case Surround::ext12_within_limit:
            return !knobs.ext12_too_high;
        case Surround::ext12_present:
            return !knobs.ext12_missing;
    }
    return false;
}

// Each expander's inputs: the rules that name it, evaluated when the host reads.
void wire_inputs(FpgaModule& m, const FmWiring& w, const FmKnobs& knobs) {
    // Each expander gets a closure that recomputes its inputs on every host read, so later output
    // changes show up without rewiring.
    for (auto& [dev, expander] : m.expanders) {
        std::vector<std::pair<Follow, std::weak_ptr<I2cFmExpander>>> follows;
        for (const Follow& f : w.follows) {
            // at() throws if a rule names a source expander the module lacks.
            if (f.dev == dev) follows.emplace_back(f, m.expanders.at(f.source_dev));
        }
        uint16_t fixed = 0;
        for (const External& e : w.externals) {
            if (e.dev == dev && surrounding(e.what, knobs)) fixed |= e.input;
        }
        const auto delay = knobs.input_delay;
        // Sources are held as weak pointers, since a shared pointer held in an expander's own
        // closure, as with the classic rules on 0x20, would keep it alive forever.
        expander->set_inputs([follows, fixed, delay] {
            uint16_t in = fixed;
            for (const auto& [f, source] : follows) {
                auto s = source.lock();
                // An expired source reads as off.
                const bool on = s && (s->outputs_after(delay) & f.source) != 0;
                // on != invert sets the bit when the source is on, or, for an inverted rule, when
                // it is off.
                if (on != f.invert) in |= f.input;
            }
            return in;
        });
    }
}

std::shared_ptr<I2cPmbusDevice> make_converter(const Converter& c, const FmKnobs& knobs) {
    auto d = std::make_shared<I2cPmbusDevice>(c.address, c.pages);
    for (const auto& [page, volts] : c.stored) {
        // Stored volts go to register 0x21 in units of 1/4096 V, truncated: 1.0 gives 4096, 0.85
        // gives 3481.
        d->set_value(page, 0x21, static_cast<uint16_t>(volts * 4096));
    }
    // Converters switched by hardware start with 0x80 in register 0x01 of page 0.
    if (c.hardware_switched) d->set_value(0, 0x01, 0x80);
    // The never_good knob targets one converter by address and one page.
    if (knobs.never_good && knobs.never_good->first == c.address) {
        d->set_never_good(knobs.never_good->second, true);
    }
    return d;
}

}  // namespace

// Both naming sets map to the same indices 0 to 3; an unknown name gives -1.
int fm_site_index(const std::string& name) {
    static const char* const kNames[2][4] = {{"ta1", "tc1", "ta3", "tc3"},
                                             {"fa1", "fb1", "fa2", "fb2"}};
    for (const auto& generation : kNames) {
        for (int i = 0; i < 4; ++i) {
            if (name == generation[i]) return i;
        }
    }
    return -1;
}

std::string fm_family_of_product(const std::string& product) {
    const FamilyEntry* e = entry_of_product(product);
    return e ? e->name : "";
}

// Returns the first product row whose family matches, or an empty string.
std::string fm_product_of_family(const std::string& family) {
    const vextrel_fm_family* rows = vextrel_fm_family_rows();
    for (int32_t i = 0; i < fm_family_count(); ++i) {
        if (fm_family_of_product(rows[i].product) == family) return rows[i].product;
    }
    return "";
}

FpgaModule add_fpga_module(I2cTree& i2c, int site, const std::string& product, const FmKnobs& knobs,
                           uint8_t over_temperature) {
    const FamilyEntry* e = entry_of_product(product);
    // Unknown products throw instead of building an empty module.
    if (!e) throw std::invalid_argument("no FPGA module family for product '" + product + "'");
    const auto s = static_cast<uint8_t>(site);
    const FmWiring w = e->wiring();
    FpgaModule m;
    m.family = e->name;
    i2c.add_prom({s, 0, 0x50}, module_prom(product, over_temperature));
    for (uint8_t dev : w.expanders) {
        // All expanders exist before wire_inputs, which looks up sources by address.
        m.expanders[dev] = std::make_shared<I2cFmExpander>();
        i2c.add({s, 0, 0, dev}, m.expanders[dev]);
    }
    wire_inputs(m, w, knobs);
    for (const Converter& c : w.converters) {
        m.converters[c.address] = make_converter(c, knobs);
        if (c.hardware_switched) m.self_switched.push_back(c.address);
        i2c.add({s, 0, 0, c.address}, m.converters[c.address]);
    }
    for (uint8_t dev : w.registers) {
        // Plain byte registers start at 0.
        m.registers[dev] = std::make_shared<I2cByteRegisters>(0);
        i2c.add({s, 0, 0, dev}, m.registers[dev]);
    }
    if (w.fm_controller) {
        m.controller = std::make_shared<I2cFmController>();
        // The controller is also listed among the byte registers at 0x28, replacing any register
        // listed there.
        m.registers[0x28] = m.controller;
        i2c.add({s, 0, 0, 0x28}, m.controller);
    }
    return m;
}

}  // namespace vemu
