/* A sample plugin. Its configuration entry is the plugin name followed by words:
 *   general=T          register a general callback of func_type T
 *   xboard=V/N/T       register an extension-board callback for vendor V, name N, func_type T
 *   fail_callbacks     the callbacks report failure
 *   fail_init          registration happens, then the initialisation reports failure
 * Every call is announced through the system library's message handler, so a program (or a
 * test) sees what the plugin was asked to do and in which order. Before the power-up, an
 * extension-board callback also announces the bring-up's arguments (vextrel_callback_args).
 *
 * Build-time switches: SAMPLE_PLUGIN_MAJOR overrides the library version the plugin claims,
 * SAMPLE_PLUGIN_NO_DEINIT leaves out the de-initialisation, SAMPLE_PLUGIN_NAME names the
 * plugin in its messages. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vextrel/errors.h"
#include "vextrel/log.h"
#include "vextrel/plugin.h"

#ifndef SAMPLE_PLUGIN_MAJOR
#define SAMPLE_PLUGIN_MAJOR VEXTREL_PLUGIN_API_MAJOR
#endif
#ifndef SAMPLE_PLUGIN_NAME
#define SAMPLE_PLUGIN_NAME "sample_plugin"
#endif

int32_t vextrel_plugin_libvextrel_ver_major = SAMPLE_PLUGIN_MAJOR;
int32_t vextrel_plugin_libvextrel_ver_minor = 7;

static int g_fail_callbacks;

/* One INFO line "<plugin name>: <what>\n" through the system library's handler. */
static void say(const char* what, const char* text, int32_t number) {
    char line[512];
    snprintf(line, sizeof line, "%s: %s '%s' %d\n", SAMPLE_PLUGIN_NAME, what, text, number);
    vextrel_message_handler handler = vextrel_get_message_handler();
    if (handler) {
        handler(VEXTREL_LEVEL_INFO, "INFO    : ");
        handler(VEXTREL_LEVEL_INFO, "%s", line);
    }
}

static int32_t on_general(vextrel_handle* system, int32_t func_type, quelt_domain* domain) {
    (void)system;
    (void)domain;
    say("general callback", "", func_type);
    return g_fail_callbacks ? E_VEXTREL_INTERNAL_ERROR : E_VEXTREL_OK;
}

/* Before the power-up the bring-up hands its arguments over through the handle. */
static void say_bring_up_arguments(const vextrel_handle* system) {
    const vextrel_callback_args* args = (const vextrel_callback_args*)system->callback_args;
    char text[160];
    if (!args) {
        say("bring-up arguments", "none", 0);
        return;
    }
    snprintf(text, sizeof text, "description=%s progress=%d override=%d temperature=%d",
             args->system_description ? "yes" : "no", args->progress, args->override_flag,
             args->override_temperature);
    say("bring-up arguments", text, args->step);
}

static int32_t on_xboard(vextrel_handle* system, int32_t func_type, void* board_data,
                         quelt_domain* domain, const char* instance) {
    (void)board_data;
    (void)domain;
    say("xboard callback", instance, func_type);
    if (func_type == VEXTREL_XBOARD_FUNC_BEFORE_UP) say_bring_up_arguments(system);
    return g_fail_callbacks ? E_VEXTREL_INTERNAL_ERROR : E_VEXTREL_OK;
}

/* "V/N/T" -> registration; malformed words are refused. */
static int32_t register_xboard(vextrel_handle* system, char* entry) {
    char* name = strchr(entry, '/');
    char* type = name ? strchr(name + 1, '/') : NULL;
    if (!type) return E_VEXTREL_PLUGIN_INIT_ERROR;
    *name++ = '\0';
    *type++ = '\0';
    return vextrel_plugin_register_xboard_callback(system, entry, name, atoi(type), on_xboard);
}

static int32_t apply_word(vextrel_handle* system, char* word, int* fail_init) {
    if (strncmp(word, "general=", 8) == 0) {
        return vextrel_plugin_register_general_callback(system, atoi(word + 8), on_general);
    }
    if (strncmp(word, "xboard=", 7) == 0) return register_xboard(system, word + 7);
    if (strcmp(word, "fail_callbacks") == 0) g_fail_callbacks = 1;
    if (strcmp(word, "fail_init") == 0) *fail_init = 1;
    return E_VEXTREL_OK;
}

int32_t vextrel_plugin_init(vextrel_handle* system, quelt_domain* domain, const char* config) {
    (void)domain;
    say("init", config, 0);
    char* words = strdup(config);
    if (!words) return E_VEXTREL_OUT_OF_MEMORY;
    int32_t status = E_VEXTREL_OK;
    int fail_init = 0;
    g_fail_callbacks = 0;
    char* save = NULL;
    strtok_r(words, " ", &save); /* the plugin name */
    for (char* w = strtok_r(NULL, " ", &save); w && status == E_VEXTREL_OK;
         w = strtok_r(NULL, " ", &save)) {
        status = apply_word(system, w, &fail_init);
    }
    free(words);
    if (status == E_VEXTREL_OK && fail_init) status = E_VEXTREL_PLUGIN_INIT_ERROR;
    return status;
}

#ifndef SAMPLE_PLUGIN_NO_DEINIT
int32_t vextrel_plugin_deinit(vextrel_handle* system, quelt_domain* domain) {
    (void)system;
    (void)domain;
    say("deinit", "", 0);
    return E_VEXTREL_OK;
}
#endif
