/* A small transport demo in plain C: opens a domain from a configuration file, asks the root
 * module and the module at 01-00 who they are, and prints their answers. */
#include <libconfig.h>
#include <stdio.h>

#include "quelt/quelt.h"

/* Sends one identify request to the module named by text and waits for up to 32 answer words with
   a timeout of 2000; returns 1 on any failure so main can add up failures. */
static int identify(quelt_domain* domain, const char* text) {
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    quelt_addr_copy(addr, quelt_addr_from_string(text));
    quelt_msg request = quelt_header_create(QUELT_CMD_IDENTIFY, 0, 0, 0);
    quelt_msg answer[32] = {0};
    quelt_status s = quelt_write(domain, addr, &request);
    if (s == E_QUELT_OK) s = quelt_read_timeout(domain, addr, answer, 32, 2000);
    if (s != E_QUELT_OK) {
        printf("%-8s ERROR: %s\n", quelt_addr_to_string(addr), quelt_status_name(s));
        return 1;
    }
    /* answer[0] is the answer's header; answer[1] carries the id in its low 32 bits and the type
       in its high 32 bits; the info word count is the header's length less one. */
    printf("%-8s id=0x%08x type=%u info words=%u\n", quelt_addr_to_string(addr),
           (unsigned)(answer[1] & 0xFFFFFFFFu), (unsigned)(answer[1] >> 32),
           (unsigned)quelt_header_get_length(&answer[0]) - 1);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s CONFIGFILE.cfg\n", argv[0]);
        return 2;
    }
    config_t config;
    config_init(&config);
    if (config_read_file(&config, argv[1]) != CONFIG_TRUE) {
        fprintf(stderr, "%s:%d: %s\n", argv[1], config_error_line(&config),
                config_error_text(&config));
        config_destroy(&config);
        return 2;
    }
    quelt_domain* domain = NULL;
    quelt_status s = quelt_open_by_config_handle(&domain, &config);
    int failures = 0;
    if (s != E_QUELT_OK) {
        fprintf(stderr, "cannot open the domain: %s\n", quelt_status_name(s));
        failures = 1;
    } else {
        /* The empty address names the root module; each call is independent, so a failure at one
           module does not stop the others. */
        failures += identify(domain, "");
        failures += identify(domain, "01");
        failures += identify(domain, "01-00");
        /* The domain is closed only when it was opened, while the configuration is destroyed on
           both paths. */
        quelt_close(&domain);
    }
    config_destroy(&config);
    /* Exit status 1 means the domain did not open or at least one module did not answer; 2 is kept
       for usage and configuration errors. */
    return failures ? 1 : 0;
}
