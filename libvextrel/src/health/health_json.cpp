// A health reading as one JSON object: the form `vextrel status --json` prints, its log lines
// and the Python package read (docs/health.md).
#include <cmath>
#include <cstdio>
#include <string>

#include "health/health_reading.h"

namespace health {
namespace {

// Appends JSON pieces to text in call order; the callers write the braces, brackets and literal
// keys around them.
class Json {
  public:
    std::string text;

    void str(const std::string& s) {
        text += '"';
        for (const unsigned char c : s) {
            if (c == '"' || c == '\\') text += '\\';
            if (c >= 0x20) {
                text += static_cast<char>(c);
                continue;
            }
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            text += code;
        }
        text += '"';
    }
    void num(double v, const char* format = "%.6g") {
        // JSON has no NaN or infinity, so those values become null.
        if (!std::isfinite(v)) {
            text += "null";
            return;
        }
        char digits[40];
        // The default %.6g keeps six significant digits, so 3.14159265 prints as 3.14159.
        std::snprintf(digits, sizeof digits, format, v);
        text += digits;
    }
    // An absent limit is written as null, not omitted, so every quantity object has the same keys.
    void opt(const std::optional<double>& v) {
        if (v) {
            num(*v);
        } else {
            text += "null";
        }
    }
    void boolean(bool b) { text += b ? "true" : "false"; }
    void key(const char* k) {
        str(k);
        text += ": ";
    }
    // Puts a comma before every element except the first; first must start true for each list.
    void next(bool& first) {
        if (!first) text += ", ";
        first = false;
    }
};

// The array ends with a comma and space because flags is always written next in the same object.
void quantities(Json& j, const Board& b) {
    j.key("quantities");
    j.text += '[';
    bool first = true;
    for (const Quantity& q : b.quantities) {
        j.next(first);
        j.text += "{\"name\": ";
        j.str(q.name);
        j.text += ", \"kind\": ";
        j.str(kind_name(q.kind));
        j.text += ", \"value\": ";
        j.num(q.value);
        j.text += ", \"unit\": ";
        j.str(unit_of(q.kind));
        j.text += ", \"min\": ";
        j.opt(q.min);
        j.text += ", \"max\": ";
        j.opt(q.max);
        j.text += '}';
    }
    j.text += "], ";
}

void flags(Json& j, const Board& b) {
    j.key("flags");
    j.text += '[';
    bool first = true;
    for (const Flag& f : b.flags) {
        j.next(first);
        j.text += "{\"name\": ";
        j.str(f.name);
        j.text += ", \"set\": ";
        j.boolean(f.set);
        j.text += ", \"fault\": ";
        // fault is true for any flag that has a trouble kind, whether or not the flag is set.
        j.boolean(f.trouble != Trouble::none);
        j.text += '}';
    }
    j.text += ']';
}

void revision(Json& j, const char* name, int64_t value) {
    j.key(name);
    // A negative revision is written as null.
    if (value < 0) {
        j.text += "null";
    } else {
        j.text += std::to_string(value);
    }
}

void motherboard(Json& j, const Board& b) {
    j.text += "{\"index\": " + std::to_string(b.motherboard) + ", \"type\": ";
    j.str(b.type);
    j.text += ", \"powered\": ";
    j.boolean(b.powered);
    j.text += ", \"firmware\": {";
    // Each of the six revisions is followed by a comma, because management is always written after
    // them.
    const char* names[6] = {"controller", "hardware", "clock01", "clock23", "clock45", "clock67"};
    for (int i = 0; i < 6; ++i) {
        revision(j, names[i], b.revision[i]);
        j.text += ", ";
    }
    j.key("management");
    j.str(b.firmware);
    j.text += "}, ";
    quantities(j, b);
    flags(j, b);
    j.text += '}';
}

void module(Json& j, const Board& b) {
    j.text += "{\"site\": ";
    j.str(b.site);
    j.text += ", \"motherboard\": " + std::to_string(b.motherboard) +
              ", \"connector\": " + std::to_string(b.connector) + ", \"family\": ";
    j.str(b.family);
    j.text += ", \"powered\": ";
    j.boolean(b.powered);
    j.text += ", ";
    // For a module, the first revision slot holds the over-temperature shutdown value.
    revision(j, "over_temperature_shutdown", b.revision[0]);
    j.text += ", ";
    quantities(j, b);
    flags(j, b);
    j.text += '}';
}

void boards(Json& j, const vextrel_health& r, bool modules) {
    j.text += '[';
    bool first = true;
    for (const Board& b : r.boards) {
        // A connector of zero or more marks a module and a negative one a motherboard, so each
        // board goes into exactly one of the two arrays.
        if ((b.connector >= 0) != modules) continue;
        j.next(first);
        modules ? module(j, b) : motherboard(j, b);
    }
    j.text += ']';
}

}  // namespace

std::string to_json(const vextrel_health& r) {
    Json j;
    j.text += "{\"time\": ";
    // The time is written with three decimals, so 12.5 becomes 12.500.
    j.num(r.time, "%.3f");
    j.text += ", \"ok\": ";
    // ok is true exactly when the problem list is empty.
    j.boolean(r.problems.empty());
    j.text += ", \"problems\": [";
    bool first = true;
    for (const std::string& p : r.problems) {
        j.next(first);
        j.str(p);
    }
    j.text += "], \"motherboards\": ";
    boards(j, r, false);
    j.text += ", \"modules\": ";
    boards(j, r, true);
    j.text += '}';
    return j.text;
}

}  // namespace health
