// vextrel_emu: the hardware emulator as a program. Serves one link end of the host's links
// (listening for "tcp", connecting to "tcp_server", a pseudo-terminal for "serial", a socket
// standing in for the "pcie" driver), prints where it can be reached on stdout, and serves until
// SIGINT/SIGTERM or --seconds N.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emu/description.h"
#include "emu/emulator.h"
#include "emu/system.h"

namespace {

// Prints the option summary; main sends it to stdout for --help and to stderr, followed by exit
// status 2, for an unknown option or one missing its value.
void usage(FILE* f) {
    std::fprintf(
        f,
        "usage: vextrel_emu [options]\n"
        "  --link KIND       tcp (default): listen for the host's \"tcp\" backend, prints\n"
        "                      PORT <n>\n"
        "                    tcp-client: connect to the host's \"tcp_server\" backend,\n"
        "                      prints CONNECTED <port>\n"
        "                    pty: a pseudo-terminal for the \"serial\" backend, prints\n"
        "                      PTY <slave path>\n"
        "                    pcie: a socket standing in for the \"pcie\" driver, prints\n"
        "                      PCIE <path>\n"
        "  --port N          tcp: port to listen on (default 0: a free port);\n"
        "                    tcp-client: the host's port\n"
        "  --bind ADDR       tcp: IPv4 address to listen on (default 127.0.0.1)\n"
        "  --host ADDR       tcp-client: IPv4 address of the host (default 127.0.0.1)\n"
        "  --infofile F      tcp-client: take the port from the host's info file\n"
        "  --socket PATH     pcie: socket path (default /tmp/vextrel_pcie)\n"
        "  --description F   system description file (libconfig); default: built-in\n"
        "  --system F        the system of a configuration file of the host (its\n"
        "                      system_configuration: motherboard types, FPGA modules and\n"
        "                      their sites); listens on its backends.tcp.port unless --port\n"
        "                      is given. With --description, that file's system group adds\n"
        "                      what a configuration does not say (revisions, cables, faults)\n"
        "  --motherboards N  built-in system: a chain of N (1..8) motherboards\n"
        "  --variant V       built-in system: general (default), slt1 or slt4-r3\n"
        "  --status-motion   SLT4-R3 boards: temperatures drift and current measurements\n"
        "                      wobble (seeded; the description's status_seed)\n"
        "  --power-fail MB:SITE:CONVERTER[:PAGE]  the converter output (address, page) of\n"
        "                      the module in SITE (ta1, fa1, ...) of motherboard MB (from 1)\n"
        "                      never becomes good, so its rail fails once switched on\n"
        "  --user-design-never-fills  built-in system: the capture buffer never fills\n"
        "  --record F        write what is received as JSON lines to F\n"
        "  --seconds N       exit after N seconds (default: run until SIGINT/SIGTERM)\n"
        "fault knobs: each acts once, except --reply-delay, on the connection open at the\n"
        "time; counts of received messages run from the start, over all connections\n"
        "  --garbage N       N garbage words before the first message sent\n"
        "  --split-pause MS  the first message sent goes out in two writes MS ms apart\n"
        "  --misaligned      the first message sent is followed by half a word (4 bytes)\n"
        "  --reply-delay MS  every reply waits MS ms, for the whole run\n"
        "  --drop-after N    close the connection once N messages have been received and\n"
        "                    answered\n"
        "  --error-after N:ADDR:TEXT  once N messages have been received and answered,\n"
        "                    the module at ADDR sends an error report (command 0x05)\n"
        "                    with TEXT\n"
        "  --reset-after N   pcie: once N messages have been received and answered, the\n"
        "                    card is reset at the next request\n"
        "  --help            this text\n");
}

// Maps the three --variant names to MbVariant. Any other text, a different letter case included,
// leaves `out` untouched and returns false, which main reports as a bad value.
bool parse_variant(const std::string& text, vemu::MbVariant& out) {
    if (text == "general")
        out = vemu::MbVariant::general;
    else if (text == "slt1")
        out = vemu::MbVariant::slt1;
    else if (text == "slt4-r3")
        out = vemu::MbVariant::slt4_r3;
    else
        return false;
    return true;
}

// strtoll's base 0 picks the base from the text, so "0x7F" is hex and "010" is octal 8. Only a
// whole number within [min, max] is accepted. Trailing text, an empty string or an overflow (errno
// set) gives false and leaves `out` as it was.
bool parse_num(const char* s, long long min, long long max, long long& out) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 0);
    if (errno || !end || *end || end == s || v < min || v > max) return false;
    out = v;
    return true;
}

// --power-fail MB:SITE:CONVERTER[:PAGE]: the converter output of the module in SITE (ta1, fa1,
// ...) of motherboard MB (1-based) never becomes good.
struct PowerFail {
    // motherboard becomes 0-based once parsed. site holds fm_site_index's result, and a negative
    // value there makes parse_power_fail fail.
    int motherboard = 0, site = -1;
    long long converter = 0, page = 0;
};

// Splits at every colon. "2:ta1:0x40:1" gives motherboard 1, the ta1 site index, converter 0x40
// and page 1, while "2:ta1:0x40" leaves page 0. Fewer than three or more than four parts, a
// motherboard outside 1..8, a converter above 0x7F or a page above 31 gives false. `out` may be
// partly filled then, and main discards it.
bool parse_power_fail(const std::string& text, PowerFail& out) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        parts.push_back(text.substr(start, colon - start));
    parts.push_back(text.substr(start));
    long long mb = 0;
    if (parts.size() < 3 || parts.size() > 4 || !parse_num(parts[0].c_str(), 1, 8, mb))
        return false;
    out.motherboard = static_cast<int>(mb - 1);
    out.site = vemu::fm_site_index(parts[1]);
    return out.site >= 0 && parse_num(parts[2].c_str(), 0, 0x7F, out.converter) &&
           (parts.size() == 3 || parse_num(parts[3].c_str(), 0, 31, out.page));
}

// Gives the knob to its module; false when no module sits there.
bool apply_power_fail(const PowerFail& p, vemu::SystemOptions& system) {
    // Only the first module with that motherboard and site gets the knob. Its never_good list is
    // replaced by this single (converter, page) pair, not added to.
    for (vemu::FpgaModuleSpec& m : system.fpga_modules) {
        if (m.motherboard != p.motherboard || m.site != p.site) continue;
        m.knobs.never_good = {{static_cast<uint8_t>(p.converter), static_cast<unsigned>(p.page)}};
        return true;
    }
    return false;
}

// Starts the chosen link end and says on stdout where the host finds it.
void start_link(vemu::Emulator& emu, const std::string& link, long long port,
                const std::string& bind, const std::string& host, const std::string& infofile,
                const std::string& socket_path) {
    // Prints the port it connected to: the --port value, or the one start_tcp_client_from_infofile
    // returns when an info file is given, which then wins over --port.
    if (link == "tcp-client") {
        uint16_t p = static_cast<uint16_t>(port);
        if (!infofile.empty())
            p = emu.start_tcp_client_from_infofile(infofile, host);
        else
            emu.start_tcp_client(p, host);
        std::printf("CONNECTED %u\n", p);
    } else if (link == "pty") {
        // Prints the slave path that start_pty returns, for the host's serial backend to open.
        std::printf("PTY %s\n", emu.start_pty().c_str());
    } else if (link == "pcie") {
        emu.start_pcie(socket_path);
        std::printf("PCIE %s\n", socket_path.c_str());
    } else {
        // Any other kind is "tcp", since main accepts only the four names. The printed port is
        // what start_tcp returns, so with --port 0 the reader learns which port it listens on.
        std::printf("PORT %u\n", emu.start_tcp(static_cast<uint16_t>(port), bind));
    }
    // stdout is fully buffered when it is a pipe. Without this flush, a parent process waiting for
    // the PORT, PTY, PCIE or CONNECTED line would not see it until the program ends.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // -1 in seconds or split means the option was not given. 0 is meaningful for both: exit at
    // once, or split with no pause. The other knobs treat 0 as off.
    long long port = 0, seconds = -1, garbage = 0, split = -1, delay = 0, drop_after = 0;
    long long error_after = 0, reset_after = 0;
    bool misaligned = false, status_motion = false;
    std::optional<PowerFail> power_fail;
    vemu::SystemOptions system;
    std::string bind = "127.0.0.1", description, record, error_addr, error_text, system_file;
    // Lets an explicit --port, even --port 0, win over the port of a --system configuration file.
    bool port_given = false;
    std::string link = "tcp", host = "127.0.0.1", infofile, socket_path = "/tmp/vextrel_pcie";
    // Value-less flags are matched first. Every other option consumes the next argument, so a
    // value-taking option given last ends with exit status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--misaligned") {
            misaligned = true;
            continue;
        }
        if (a == "--status-motion") {
            status_motion = true;
            continue;
        }
        if (a == "--user-design-never-fills") {
            system.user.never_fills = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vextrel_emu: unknown option or missing value: %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
        const char* v = argv[++i];
        bool ok = true;
        if (a == "--port") {
            ok = parse_num(v, 0, 65535, port);
            port_given = true;
        } else if (a == "--system")
            system_file = v;
        else if (a == "--bind")
            bind = v;
        else if (a == "--link") {
            link = v;
            // Rejecting other names here is what lets start_link treat everything that is not
            // tcp-client, pty or pcie as tcp.
            ok = link == "tcp" || link == "tcp-client" || link == "pty" || link == "pcie";
        } else if (a == "--host")
            host = v;
        else if (a == "--infofile")
            infofile = v;
        else if (a == "--socket")
            socket_path = v;
        else if (a == "--reset-after")
            ok = parse_num(v, 1, 1LL << 31, reset_after);
        else if (a == "--description")
            description = v;
        else if (a == "--motherboards") {
            long long n = 0;
            ok = parse_num(v, 1, 8, n);
            system.motherboards = static_cast<int>(n);
        } else if (a == "--variant")
            ok = parse_variant(v, system.board.variant);
        else if (a == "--record")
            record = v;
        else if (a == "--power-fail") {
            PowerFail p;
            ok = parse_power_fail(v, p);
            if (ok) power_fail = p;
        } else if (a == "--seconds")
            ok = parse_num(v, 0, 1LL << 31, seconds);
        else if (a == "--garbage")
            ok = parse_num(v, 0, 65536, garbage);
        else if (a == "--split-pause")
            ok = parse_num(v, 0, 600000, split);
        else if (a == "--reply-delay")
            ok = parse_num(v, 0, 600000, delay);
        else if (a == "--drop-after")
            ok = parse_num(v, 0, 1LL << 31, drop_after);
        else if (a == "--error-after") {
            // N:ADDR:TEXT; the text may itself hold colons.
            const std::string knob = v;
            // c2 is searched for only when a first colon exists, so with fewer than two colons ok
            // becomes false. "5:01-00:link: lost" gives 5, the address text "01-00" and the text
            // "link: lost". The address is parsed only later, by addr_from_string.
            size_t c1 = knob.find(':'), c2 = c1 == std::string::npos ? c1 : knob.find(':', c1 + 1);
            ok = c2 != std::string::npos &&
                 parse_num(knob.substr(0, c1).c_str(), 1, 1LL << 31, error_after);
            if (ok) {
                error_addr = knob.substr(c1 + 1, c2 - c1 - 1);
                error_text = knob.substr(c2 + 1);
            }
        } else {
            std::fprintf(stderr, "vextrel_emu: unknown option: %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "vextrel_emu: bad value for %s: %s\n", a.c_str(), v);
            return 2;
        }
    }

    // Block the stop signals before any thread starts, so only sigtimedwait below takes them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // A stop signal that arrives before the wait below stays pending, so it ends the wait at once.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        vemu::Tree tree;
        // A description's system group is the base of a configured or moving system.
        const bool from_options = !system_file.empty() || status_motion || power_fail;
        // Here the whole options object is replaced by what load_system_options returns, so
        // --motherboards, --variant and --user-design-never-fills given alongside no longer apply.
        if (!description.empty() && from_options) system = vemu::load_system_options(description);
        // Set after the load, so the flag survives a description that leaves status_motion off.
        if (status_motion) system.status_motion = true;
        if (!system_file.empty()) {
            vemu::ConfiguredSystem configured =
                vemu::system_from_configuration(system_file, system);
            // The configured port is taken only when it is non-negative and --port was absent.
            if (!port_given && configured.port >= 0) port = configured.port;
            system = configured.options;
        }
        // Applied after the configuration is read, so MB and SITE can name modules that only the
        // configuration file places. No module there is a startup error with status 1.
        if (power_fail && !apply_power_fail(*power_fail, system))
            throw std::runtime_error("--power-fail: no FPGA module in that site");
        // A description on its own is loaded as a complete module tree. The built-in system
        // options then do not shape the tree at all.
        if (description.empty() || from_options) {
            vemu::build_system(tree, system);
        } else {
            tree = vemu::load_description(description);
        }
        vemu::Emulator emu(tree);
        // A record file that cannot be written ends the run with status 1 before any link is
        // started.
        if (!record.empty() && !emu.record_to(record)) {
            std::fprintf(stderr, "vextrel_emu: cannot write %s: %s\n", record.c_str(),
                         std::strerror(errno));
            return 1;
        }
        // Each knob is armed only when its option was given. The casts cannot overflow because
        // parse_num bounded each value (65536, 600000, 2^31).
        if (garbage > 0) emu.knobs().garbage_before_next_reply(static_cast<size_t>(garbage));
        if (split >= 0) emu.knobs().split_next_reply(static_cast<int>(split));
        if (delay > 0) emu.knobs().reply_delay_ms(static_cast<int>(delay));
        if (drop_after > 0) emu.knobs().drop_after(static_cast<size_t>(drop_after));
        // An ill-formed ADDR makes addr_from_string throw std::invalid_argument, which the catch
        // below reports with exit status 1.
        if (error_after > 0)
            emu.knobs().error_report_after(static_cast<size_t>(error_after),
                                           vemu::addr_from_string(error_addr), error_text);

        if (misaligned) emu.knobs().misaligned_next_completion();
        if (reset_after > 0) emu.knobs().card_reset_after(static_cast<size_t>(reset_after));
        emu.keep_raw_words(0);  // only in-process tests read the raw words
        // The link starts only after every knob is set, so the server thread does not exist before
        // they are armed.
        start_link(emu, link, port, bind, host, infofile, socket_path);

        if (seconds >= 0) {
            timespec ts{static_cast<time_t>(seconds), 0};
            // With --seconds, the wait ends on timeout (EAGAIN) or on a stop signal. An
            // interruption by another signal retries with the full timeout again. --seconds 0
            // returns at once.
            while (sigtimedwait(&stop_signals, nullptr, &ts) < 0 && errno == EINTR) {
            }
        } else {
            int sig = 0;
            // Without --seconds, sigwait blocks until SIGINT or SIGTERM, which the mask keeps from
            // terminating the process.
            sigwait(&stop_signals, &sig);
        }
        // Reached on both paths, so the link is stopped and the exit status is 0 whether time ran
        // out or a signal came.
        emu.stop();
    } catch (const std::exception& e) {
        // Any std::exception from loading files, building the system or starting the link ends
        // here with status 1. Leaving the try block has already destroyed emu and tree.
        std::fprintf(stderr, "vextrel_emu: %s\n", e.what());
        return 1;
    }
    return 0;
}
