// Reading an address-map file: blocks, registers, fields and included maps, each checked as it
// is read, so the first fault is told with the file and line it stands on.
#include <libconfig.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "core/log_macros.h"
#include "regmap/regmap_model.h"
#include "vextrel/errors.h"

namespace vextrel::regmap {
namespace {

// Deeper nesting than this is taken for a runaway chain of includes.
constexpr size_t kMaxIncludeDepth = 16;

// Formats the message, logs it as "file:line: text" when a line is known and "file: text"
// otherwise, and returns `status` so callers can write `return fail(...)`. The printf attribute
// checks the arguments against the format, and vsnprintf cuts a message at 511 characters.
int32_t fail(int32_t status, const Origin& at, const char* format, ...) QUELT_PRINTF(3, 4);
int32_t fail(int32_t status, const Origin& at, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (at.line > 0)
        VEXTREL_ERROR("%s:%d: %s\n", at.file.c_str(), at.line, text);
    else
        VEXTREL_ERROR("%s: %s\n", at.file.c_str(), text);
    return status;
}

// libconfig keeps small and large integers as different types, and both are accepted.
bool is_int(const config_setting_t* s) {
    const int type = config_setting_type(s);
    return type == CONFIG_TYPE_INT || type == CONFIG_TYPE_INT64;
}

// One parser serves a whole parse, top file and includes alike. Its name table therefore catches a
// duplicate defined in another file, and its stack tracks the include chain.
class Parser {
  public:
    explicit Parser(std::vector<Register>& registers) : registers_(registers) {}

    // Reads one map file into the block `prefix` at `base`; `from` is where it was included.
    int32_t read_file(const std::string& path, const std::string& prefix, int64_t base,
                      const Origin& from) {
        // The canonical form lets the same file be recognised when reached by different relative
        // paths. The error_code overload does not throw.
        std::error_code ec;
        const std::string key = std::filesystem::weakly_canonical(path, ec).string();
        // A file already on the stack would be read inside itself without end, so it is refused at
        // the include that names it.
        for (const std::string& open : stack_)
            if (open == key)
                return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, from,
                            "include cycle: '%s' is already being read", path.c_str());
        // The stack holds every file being read, the top one included, so at most 16 files are
        // nested.
        if (stack_.size() >= kMaxIncludeDepth)
            return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, from, "includes nested deeper than %zu maps",
                        kMaxIncludeDepth);
        // config_destroy below runs on every path after config_init, whether load or read_block
        // succeeded or failed.
        config_t config;
        config_init(&config);
        int32_t s = load(config, path, from);
        if (s == E_VEXTREL_OK) {
            // The file is on the stack only while its own contents are read, so including the same
            // file twice in sequence is not taken for a cycle.
            stack_.push_back(key);
            s = read_block(config_root_setting(&config), path, prefix, base, true);
            stack_.pop_back();
        }
        config_destroy(&config);
        return s;
    }

  private:
    // An unreadable file is told at the include that named it. A syntax error is told at the file
    // and line libconfig reports.
    int32_t load(config_t& config, const std::string& path, const Origin& from) {
        if (config_read_file(&config, path.c_str()) == CONFIG_TRUE) return E_VEXTREL_OK;
        if (config_error_type(&config) == CONFIG_ERR_FILE_IO)
            return fail(E_VEXTREL_FILE_MISSING, from, "cannot read map file \"%s\"", path.c_str());
        return fail(E_QUELT_CONFIG_READ_FAILED, {path, config_error_line(&config)}, "%s",
                    config_error_text(&config));
    }

    // Turns a libconfig setting into an origin with its source line, for messages.
    Origin at(const config_setting_t* s, const std::string& file) const {
        return {file, static_cast<int>(config_setting_source_line(s))};
    }

    // The integer `key` of `group` within [low, high] into *value; `required` or left alone.
    int32_t integer(const config_setting_t* group, const char* key, int64_t low, int64_t high,
                    const std::string& file, int64_t* value, bool required) {
        // A missing optional key leaves *value as it was, so the caller's default (width 32, for
        // example) stands.
        const config_setting_t* s = config_setting_get_member(group, key);
        if (s == nullptr)
            return required ? fail(E_VEXTREL_CONFIG_MISSING_ENTRY, at(group, file),
                                   "'%s' has no '%s'", config_setting_name(group), key)
                            : E_VEXTREL_OK;
        if (!is_int(s))
            return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, at(s, file), "'%s' must be an integer", key);
        // Read as 64 bits, then checked against the inclusive bounds: in a block at base 0xFF00,
        // addresses 0..0xFF are accepted.
        const long long v = config_setting_get_int64(s);
        if (v < low || v > high)
            return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, at(s, file),
                        "'%s' = %lld is out of range %lld ... %lld", key, v,
                        static_cast<long long>(low), static_cast<long long>(high));
        *value = v;
        return E_VEXTREL_OK;
    }

    // Optional string setting: absent leaves *value unchanged, and a non-string is an error.
    int32_t text(const config_setting_t* group, const char* key, const std::string& file,
                 std::string* value) {
        const config_setting_t* s = config_setting_get_member(group, key);
        if (s == nullptr) return E_VEXTREL_OK;
        if (config_setting_type(s) != CONFIG_TYPE_STRING)
            return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, at(s, file), "'%s' must be a string", key);
        *value = config_setting_get_string(s);
        return E_VEXTREL_OK;
    }

    // Only `known` keys may appear in `group`, so a misspelt key is not silently ignored.
    int32_t only_keys(const config_setting_t* group, std::initializer_list<const char*> known,
                      const std::string& file) {
        // Every member is matched against the list by exact, case-sensitive name.
        for (int i = 0; i < config_setting_length(group); ++i) {
            const config_setting_t* s = config_setting_get_elem(group, i);
            bool ok = false;
            for (const char* k : known) ok = ok || std::strcmp(config_setting_name(s), k) == 0;
            if (!ok)
                return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, at(s, file), "unknown key '%s' in '%s'",
                            config_setting_name(s), config_setting_name(group));
        }
        return E_VEXTREL_OK;
    }

    // The first definition of a name is kept, and a second one is reported with both origins.
    int32_t claim(const std::string& name, const Origin& origin) {
        auto [it, fresh] = names_.emplace(name, origin);
        if (fresh) return E_VEXTREL_OK;
        return fail(E_VEXTREL_CONFIG_INCONSISTENT_ENTRY, origin,
                    "'%s' is defined twice (first at %s:%d)", name.c_str(), it->second.file.c_str(),
                    it->second.line);
    }

    int32_t read_block(const config_setting_t* block, const std::string& file,
                       const std::string& prefix, int64_t base, bool root) {
        // Members are handled in file order, and the first failure stops the block.
        for (int i = 0; i < config_setting_length(block); ++i) {
            const config_setting_t* s = config_setting_get_elem(block, i);
            const char* key = config_setting_name(s);
            int32_t st = E_VEXTREL_OK;
            // An include may appear at any level, and its file's members get the current prefix
            // and base. Inside a block, "base" is the block's offset, already taken by
            // read_member, so it is skipped; at the top level it is an ordinary member.
            if (std::strcmp(key, "include") == 0)
                st = read_includes(s, file, prefix, base);
            else if (!root && std::strcmp(key, "base") == 0)
                continue;
            else
                st = read_member(s, file, prefix + key, base);
            if (st != E_VEXTREL_OK) return st;
        }
        return E_VEXTREL_OK;
    }

    // A group with "address" is a register, even if it also has "base". Otherwise it must have
    // "base" to be a block.
    int32_t read_member(const config_setting_t* s, const std::string& file, const std::string& name,
                        int64_t base) {
        if (config_setting_type(s) != CONFIG_TYPE_GROUP)
            return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, at(s, file),
                        "'%s' must be a group: a register or a block", name.c_str());
        if (config_setting_get_member(s, "address") != nullptr)
            return read_register(s, file, name, base);
        if (config_setting_get_member(s, "base") == nullptr)
            return fail(E_VEXTREL_CONFIG_MISSING_ENTRY, at(s, file),
                        "'%s' has neither 'address' (a register) nor 'base' (a block)",
                        name.c_str());
        int64_t offset = 0;
        // The offset is bounded so base + offset stays within 16 bits: under base 0xF000 at most
        // 0x0FFF is allowed.
        int32_t st = integer(s, "base", 0, 0xFFFF - base, file, &offset, true);
        // Blocks claim their names too, so a register cannot share a block's name.
        if (st == E_VEXTREL_OK) st = claim(name, at(s, file));
        // Children get dotted names such as "blk.reg", and their addresses are relative to the
        // block's absolute base.
        if (st == E_VEXTREL_OK) st = read_block(s, file, name + ".", base + offset, false);
        return st;
    }

    int32_t read_includes(const config_setting_t* s, const std::string& file,
                          const std::string& prefix, int64_t base) {
        // "include" is either one file name or an array or list of them, handled by the same loop.
        const int type = config_setting_type(s);
        const bool many = type == CONFIG_TYPE_ARRAY || type == CONFIG_TYPE_LIST;
        const int n = many ? config_setting_length(s) : 1;
        for (int i = 0; i < n; ++i) {
            const config_setting_t* e = many ? config_setting_get_elem(s, i) : s;
            // The error points at the include setting as a whole, not at the offending element.
            if (config_setting_type(e) != CONFIG_TYPE_STRING)
                return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, at(s, file),
                            "'include' must be a file name or a list of them");
            std::filesystem::path target = config_setting_get_string(e);
            // A relative include is resolved from the directory of the file that names it, not
            // from the working directory.
            if (target.is_relative()) target = std::filesystem::path(file).parent_path() / target;
            int32_t st = read_file(target.string(), prefix, base, at(s, file));
            if (st != E_VEXTREL_OK) return st;
        }
        return E_VEXTREL_OK;
    }

    // Builds one register and pushes it only after everything, fields included, has passed its
    // checks.
    int32_t read_register(const config_setting_t* s, const std::string& file,
                          const std::string& name, int64_t base) {
        Register r;
        r.name = name;
        r.origin = at(s, file);
        // Defaults used when the keys are absent: a 32-bit read-write register.
        int64_t address = 0, width = 32;
        std::string access = "rw";
        int32_t st = only_keys(s, {"address", "width", "access", "description", "fields"}, file);
        // The address is bounded by 0xFFFF - base so the sum stored as 16 bits cannot wrap.
        if (st == E_VEXTREL_OK) st = integer(s, "address", 0, 0xFFFF - base, file, &address, true);
        if (st == E_VEXTREL_OK) st = integer(s, "width", 1, 64, file, &width, false);
        if (st == E_VEXTREL_OK) st = text(s, "access", file, &access);
        if (st == E_VEXTREL_OK) st = text(s, "description", file, &r.description);
        // The name is claimed only after its values pass, so a rejected register's name is not
        // taken.
        if (st == E_VEXTREL_OK) st = claim(name, r.origin);
        if (st != E_VEXTREL_OK) return st;
        r.address = static_cast<uint16_t>(base + address);
        r.width = static_cast<uint8_t>(width);
        if (access == "rw")
            r.access = VEXTREL_REGMAP_RW;
        else if (access == "ro")
            r.access = VEXTREL_REGMAP_RO;
        else if (access == "wo")
            r.access = VEXTREL_REGMAP_WO;
        else
            return fail(E_VEXTREL_CONFIG_WRONG_ENTRY,
                        at(config_setting_get_member(s, "access"), file),
                        "unknown access '%s' of '%s' (rw, ro or wo)", access.c_str(), name.c_str());
        // Fields are read after the width is set, because their bits are checked against it.
        if ((st = read_fields(s, file, r)) != E_VEXTREL_OK) return st;
        // Registers are added in file order; check_addresses later sorts them by address.
        registers_.push_back(std::move(r));
        return E_VEXTREL_OK;
    }

    // "fields" is optional; when present it must be a group of field groups.
    int32_t read_fields(const config_setting_t* reg, const std::string& file, Register& r) {
        const config_setting_t* fields = config_setting_get_member(reg, "fields");
        if (fields == nullptr) return E_VEXTREL_OK;
        if (config_setting_type(fields) != CONFIG_TYPE_GROUP)
            return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, at(fields, file),
                        "'fields' of '%s' must be a group", r.name.c_str());
        for (int i = 0; i < config_setting_length(fields); ++i) {
            int32_t st = read_field(config_setting_get_elem(fields, i), file, r);
            if (st != E_VEXTREL_OK) return st;
        }
        return E_VEXTREL_OK;
    }

    // Field names are "register.field". A field is stored only after its bits pass and its name is
    // claimed, and only if it overlaps none of the fields before it.
    int32_t read_field(const config_setting_t* s, const std::string& file, Register& r) {
        Field f;
        f.name = r.name + "." + config_setting_name(s);
        f.origin = at(s, file);
        if (config_setting_type(s) != CONFIG_TYPE_GROUP)
            return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, f.origin, "field '%s' must be a group",
                        f.name.c_str());
        int32_t st = only_keys(s, {"bits", "description"}, file);
        if (st == E_VEXTREL_OK) st = text(s, "description", file, &f.description);
        if (st == E_VEXTREL_OK) st = bits(s, file, r, f);
        if (st == E_VEXTREL_OK) st = claim(f.name, f.origin);
        if (st != E_VEXTREL_OK) return st;
        // The ranges are inclusive: [7:4] and [4:0] collide at bit 4, while [7:4] and [3:0] do
        // not.
        for (const Field& other : r.fields)
            if (f.lsb <= other.msb && other.lsb <= f.msb)
                return fail(E_VEXTREL_CONFIG_INCONSISTENT_ENTRY, f.origin,
                            "field '%s' [%d:%d] overlaps '%s' [%d:%d]", f.name.c_str(), f.msb,
                            f.lsb, other.name.c_str(), other.msb, other.lsb);
        r.fields.push_back(std::move(f));
        return E_VEXTREL_OK;
    }

    // "bits = [msb, lsb];" within the register's width.
    int32_t bits(const config_setting_t* field, const std::string& file, const Register& r,
                 Field& f) {
        // Requires exactly two integers, msb first, with 0 <= lsb <= msb < width. In a 16-bit
        // register [15:8] passes and [16:8] is refused.
        const config_setting_t* s = config_setting_get_member(field, "bits");
        if (s == nullptr)
            return fail(E_VEXTREL_CONFIG_MISSING_ENTRY, f.origin, "field '%s' has no 'bits'",
                        f.name.c_str());
        const int type = config_setting_type(s);
        if ((type != CONFIG_TYPE_ARRAY && type != CONFIG_TYPE_LIST) ||
            config_setting_length(s) != 2 || !is_int(config_setting_get_elem(s, 0)) ||
            !is_int(config_setting_get_elem(s, 1)))
            return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, at(s, file),
                        "'bits' of '%s' must be [msb, lsb]", f.name.c_str());
        const long long msb = config_setting_get_int64(config_setting_get_elem(s, 0));
        const long long lsb = config_setting_get_int64(config_setting_get_elem(s, 1));
        if (lsb < 0 || msb < lsb || msb >= r.width)
            return fail(E_VEXTREL_CONFIG_WRONG_ENTRY, at(s, file),
                        "bits [%lld:%lld] of '%s' are not [msb, lsb] within the %d bits of '%s'",
                        msb, lsb, f.name.c_str(), r.width, r.name.c_str());
        f.msb = static_cast<uint8_t>(msb);
        f.lsb = static_cast<uint8_t>(lsb);
        return E_VEXTREL_OK;
    }

    // The output list, filled in file order as registers pass.
    std::vector<Register>& registers_;
    // Include stack; a file's path is pushed while it is read and popped afterwards.
    std::vector<std::string> stack_;  // canonical paths of the files being read
    // Every register, block and field name claimed so far, with where it was first defined.
    std::unordered_map<std::string, Origin> names_;
};

}  // namespace

// A fresh parser per call, so names and the include stack never carry over between maps.
int32_t parse_map(const std::string& path, std::vector<Register>& registers) {
    Parser parser(registers);
    return parser.read_file(path, "", 0, Origin{path, 0});
}

}  // namespace vextrel::regmap
