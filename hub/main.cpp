// vextrel_hub: shares one link to the hardware between the programs of a machine.
#include <libconfig.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "log.h"
#include "server.h"
#include "status_query.h"

namespace {
// This is set only while run() executes, so a signal never reaches a Server that has not started
// or is already gone.
hub::Server* g_server = nullptr;

// The handler does nothing but request_stop(), which wakes the loop so that it can end.
void on_signal(int) {
    if (g_server != nullptr) g_server->request_stop();
}

void usage(FILE* to) {
    std::fputs(
        "usage: vextrel_hub CONFIG_FILE [--socket PATH]\n"
        "       vextrel_hub --status SOCKET\n"
        "Opens the link of CONFIG_FILE and shares it with the programs that connect to the\n"
        "socket (hub.socket in CONFIG_FILE, or PATH). Programs use it with\n"
        "  backend = \"hub\"; backends = { hub = { socket = \"PATH\"; }; };\n"
        "--status SOCKET prints the clients of the hub at SOCKET and what it routed for them.\n"
        "Ends on SIGINT or SIGTERM.\n",
        to);
}

struct Options {
    std::string config_file;
    std::string socket;
    std::string status;
};

// 0: run; otherwise the exit code + 1.
int parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 1;
        }
        // An option that takes a value must have one after it: a trailing "--socket" falls to the
        // error branch.
        if ((a == "--socket" || a == "--status") && i + 1 < argc) {
            (a == "--socket" ? o->socket : o->status) = argv[++i];
        } else if (a.rfind("--", 0) != 0 && o->config_file.empty()) {
            // Only the first bare argument is taken as the config file; a second one is an error.
            o->config_file = a;
        } else {
            std::fprintf(stderr, "ERROR: unexpected argument '%s'\n", a.c_str());
            usage(stderr);
            return 3;
        }
    }
    // --status works without a config file; without --status, a config file is required.
    if (o->status.empty() && o->config_file.empty()) {
        usage(stderr);
        return 3;
    }
    return 0;
}

int serve(const Options& o, config_t* config) {
    const char* backend = nullptr;
    // The hub opens its link from this same config, so a "hub" backend here would point the hub at
    // a hub.
    if (config_lookup_string(config, "backend", &backend) && std::strcmp(backend, "hub") == 0) {
        hub::log_error("%s: the hub's own link cannot be a hub", o.config_file.c_str());
        return 2;
    }
    std::string path = o.socket;
    const char* from_file = nullptr;
    // --socket wins over hub.socket from the file.
    if (path.empty() && config_lookup_string(config, "hub.socket", &from_file)) path = from_file;
    if (path.empty()) {
        hub::log_error("no socket: set hub = { socket = \"...\"; }; or --socket PATH");
        return 2;
    }
    hub::Server server(config, path);
    if (!server.start()) return 1;
    // This is set only after start() succeeds and before the handlers are installed.
    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, a write to a program's closed socket fails with an error instead of
    // ending the hub.
    signal(SIGPIPE, SIG_IGN);
    const int code = server.run();
    // It is cleared before `server` goes out of scope, so a late signal finds nullptr.
    g_server = nullptr;
    return code;
}
}  // namespace

int main(int argc, char** argv) {
    Options o;
    // parse() returns the exit code plus one: --help gives 1, so the exit code is 0, and a usage
    // error gives 3, so the exit code is 2.
    if (int r = parse(argc, argv, &o); r != 0) return r - 1;
    // Status mode never reads a config file and never opens a link.
    if (!o.status.empty()) return hub::print_status(o.status);
    config_t config;
    config_init(&config);
    if (config_read_file(&config, o.config_file.c_str()) != CONFIG_TRUE) {
        hub::log_error("cannot read %s: %s (line %d)", o.config_file.c_str(),
                       config_error_text(&config), config_error_line(&config));
        // The config is destroyed on this path as well as after serve().
        config_destroy(&config);
        return 2;
    }
    const int code = serve(o, &config);
    config_destroy(&config);
    return code;
}
