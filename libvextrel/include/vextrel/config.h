/* The configuration keys and environment variables of the system, and the typed look-ups through
 * which the system library reads them.
 *
 * The transport's keys (backend, debug, trace, backends.*, encrypt0..9) are read by the transport
 * itself when a domain opens; they are listed here for reference, so that one header names every
 * key a configuration file may hold.
 *
 * Keys are libconfig paths. Names ending in _FMT are printf patterns; form the key with
 * vextrel_config_key (or snprintf) before the look-up. */
#ifndef VEXTREL_CONFIG_H
#define VEXTREL_CONFIG_H

#include <libconfig.h>
#include <stddef.h>
#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Name used when no configuration file is given. */
#define VEXTREL_DEFAULT_CONFIG_FILE "vextrel.cfg"

/* --- Transport and link (read by the transport when a domain opens) --- */
#define VEXTREL_KEY_BACKEND "backend"
#define VEXTREL_BACKEND_SIMULATION "verilog_pli"
#define VEXTREL_KEY_DEBUG "debug"
#define VEXTREL_KEY_TRACE "trace"
#define VEXTREL_KEY_TCP_IPADDR "backends.tcp.ipaddr"
#define VEXTREL_KEY_TCP_PORT "backends.tcp.port"
#define VEXTREL_KEY_TCP_SERVER_HOSTNAME "backends.tcp_server.hostname"
#define VEXTREL_KEY_TCP_SERVER_INFOFILE "backends.tcp_server.infofile"
#define VEXTREL_KEY_TCP_SERVER_PORT "backends.tcp_server.port"
/* Address the TCP server listens on (default: every interface) and the one peer it accepts. */
#define VEXTREL_KEY_TCP_SERVER_BIND_IPADDR "backends.tcp_server.bind_ipaddr"
#define VEXTREL_KEY_TCP_SERVER_PEER_IPADDR "backends.tcp_server.peer_ipaddr"
#define VEXTREL_KEY_SERIAL_DEVICE "backends.serial.device"
#define VEXTREL_KEY_SERIAL_BAUD "backends.serial.baud"
#define VEXTREL_KEY_SERIAL_USE_RTSCTS "backends.serial.use_rtscts"
#define VEXTREL_KEY_PCIE_DEVICE "backends.pcie.device"
/* Encryption groups 0..9, each with the members below. */
#define VEXTREL_KEY_ENCRYPT_FMT "encrypt%d"
#define VEXTREL_ENCRYPT_GROUPS 10
#define VEXTREL_MEMBER_QUELT_ADDR "quelt_addr"
#define VEXTREL_MEMBER_KEY "key"
#define VEXTREL_MEMBER_ALGORITHM "algorithm"

/* --- System library --- */
#define VEXTREL_KEY_VEXTREL_DEBUG "vextrel_debug"
#define VEXTREL_KEY_PLUGIN_LIST "plugin_list"
#define VEXTREL_KEY_PLUGIN_LIST_ELEM_FMT "plugin_list.[%d]"

/* --- Bring-up: system configuration --- */
#define VEXTREL_KEY_SYSTEM_CONFIGURATION "system_configuration"
#define VEXTREL_KEY_SYSCONFIG_MATCH "system_configuration.sysconfig_match"
#define VEXTREL_KEY_FPGA_SPEEDGRADE_MATCH "system_configuration.fpga_speedgrade_match"
#define VEXTREL_KEY_ALLOW_EMPTY_FM_SITES "system_configuration.allow_empty_fm_sites"
#define VEXTREL_KEY_X_BOARD_LIST "system_configuration.x_board_list"
#define VEXTREL_KEY_SYNC_EVENTS "system_configuration.sync_events"
/* Elements of a list of pairs such as "sync_events": (list path, index). */
#define VEXTREL_KEY_PAIR_FIRST_FMT "%s.[%d].[0]"
#define VEXTREL_KEY_PAIR_SECOND_FMT "%s.[%d].[1]"
/* Motherboard groups, numbered 1, 2, ... without gaps. */
#define VEXTREL_KEY_MOTHERBOARD_FMT "system_configuration.motherboard_%d"
#define VEXTREL_MEMBER_TYPE "type"
#define VEXTREL_KEY_CLOCK_SOURCE_FMT \
    "system_configuration.motherboard_%d.clock_configuration.clk_%d.source"
#define VEXTREL_KEY_CLOCK_MULTIPLY_FMT \
    "system_configuration.motherboard_%d.clock_configuration.clk_%d.multiply"
#define VEXTREL_KEY_CLOCK_DIVIDE_FMT \
    "system_configuration.motherboard_%d.clock_configuration.clk_%d.divide"
#define VEXTREL_KEY_CLOCK_RUNTIME_CONFIGURABLE_FMT \
    "system_configuration.motherboard_%d.clock_configuration.clk_%d.runtime_configurable"
#define VEXTREL_KEY_CLOCK_ALLOW_INCOMPLETE_ACM_FMT \
    "system_configuration.motherboard_%d.clock_configuration.clk_%d.allow_incomplete_acm"
#define VEXTREL_KEY_EXT_OUT_FMT "system_configuration.motherboard_%d.clock_configuration.ext_out_%d"
#define VEXTREL_KEY_SYNC_SOURCE_FMT \
    "system_configuration.motherboard_%d.sync_configuration.sync_%d.source"
#define VEXTREL_KEY_SYNC_STROBE1_FMT \
    "system_configuration.motherboard_%d.sync_configuration.sync_%d.strobe1_source"
#define VEXTREL_KEY_SYNC_STROBE2_FMT \
    "system_configuration.motherboard_%d.sync_configuration.sync_%d.strobe2_source"
#define VEXTREL_KEY_SYNC_EVENT_PAUSE_FMT \
    "system_configuration.motherboard_%d.sync_configuration.sync_%d.event_pause"
/* FPGA module group inside a motherboard group: "fpga_module_" plus the site name. */
#define VEXTREL_KEY_FPGA_MODULE_FMT "system_configuration.motherboard_%d.fpga_module_%s"
/* Members of an FPGA module group ("v_io_", "vref_source_", "oct_resistor_" take a connector
 * name; "tile%d_io" 1..4; "ps_mgt_lane_%d" 0..3; "%s_force" is formed from a setting's path). */
#define VEXTREL_MEMBER_SPEED_GRADE "speed_grade"
#define VEXTREL_MEMBER_MGT_SPEED_GRADE "mgt_speed_grade"
#define VEXTREL_MEMBER_TEMP_GRADE "temp_grade"
#define VEXTREL_MEMBER_SWITCH_TEMPERATURE_ALGORITHM "switch_temperature_algorithm"
#define VEXTREL_MEMBER_V_IO_PREFIX "v_io_"
#define VEXTREL_MEMBER_VREF_SOURCE_PREFIX "vref_source_"
#define VEXTREL_MEMBER_OCT_RESISTOR_PREFIX "oct_resistor_"
#define VEXTREL_MEMBER_BITSTREAM "bitstream"
#define VEXTREL_MEMBER_BITSTREAM_F1 "bitstream_f1"
#define VEXTREL_MEMBER_BITSTREAM_F2 "bitstream_f2"
#define VEXTREL_MEMBER_BITSTREAM_OPTION "bitstream_option"
#define VEXTREL_MEMBER_GXB_SUPPLY_VOLTAGE "gxb_supply_voltage"
#define VEXTREL_MEMBER_TILE_IO "tile_io"
#define VEXTREL_MEMBER_TILE_N_IO_FMT "tile%d_io"
#define VEXTREL_MEMBER_BOOT_MODE "boot_mode"
#define VEXTREL_MEMBER_USB_MODE "usb_mode"
#define VEXTREL_MEMBER_USB_ID "usb_id"
#define VEXTREL_MEMBER_PS_NPOR "ps_npor"
#define VEXTREL_MEMBER_PS_NSRST "ps_nsrst"
#define VEXTREL_MEMBER_PUDC_B "pudc_b"
#define VEXTREL_MEMBER_GETH_CONFIG2 "geth_config2"
#define VEXTREL_MEMBER_GETH_CONFIG3 "geth_config3"
#define VEXTREL_MEMBER_PS_MGT_LANE_FMT "ps_mgt_lane_%d"
#define VEXTREL_MEMBER_CONTROLLER "controller"
#define VEXTREL_MEMBER_UART_SWITCH "uart_switch"
#define VEXTREL_KEY_FORCE_FMT "%s_force"
/* Clock manager groups of an FPGA module ("acm", "acm_f1", "acm_f2"), each with "clk_%d" 1..7. */
#define VEXTREL_MEMBER_ACM "acm"
#define VEXTREL_MEMBER_ACM_F1 "acm_f1"
#define VEXTREL_MEMBER_ACM_F2 "acm_f2"
#define VEXTREL_MEMBER_CLK_FMT "clk_%d"
#define VEXTREL_MEMBER_REFERENCE "reference"
#define VEXTREL_MEMBER_MULTIPLY "multiply"
#define VEXTREL_MEMBER_DIVIDE "divide"
#define VEXTREL_MEMBER_ACM_CLOCKS "acm_clocks"
#define VEXTREL_MEMBER_ALLOW_ADDITIONAL_ACM_CLOCKS "allow_additional_acm_clocks"
#define VEXTREL_MEMBER_ACM_CLK_FMT "acm_clk_%d"
#define VEXTREL_MEMBER_DISABLE "disable"
#define VEXTREL_MEMBER_PHASE_X1000 "phase_x1000"
#define VEXTREL_MEMBER_LOCAL_CLK_FMT "local_clk_%d"
#define VEXTREL_MEMBER_DUTYCYCLE_X1000 "dutycycle_x1000"
/* Extension boards and cables named in "x_board_list": "system_configuration." plus the name. */
#define VEXTREL_KEY_X_BOARD_FMT "system_configuration.%s"
#define VEXTREL_MEMBER_VENDOR "vendor"
#define VEXTREL_MEMBER_NAME "name"
#define VEXTREL_MEMBER_SIZE "size"
#define VEXTREL_MEMBER_POSITIONS "positions"
#define VEXTREL_MEMBER_TOP_CONNECTORS "top_connectors"
#define VEXTREL_MEMBER_V_IO "v_io"
#define VEXTREL_MEMBER_V_IO_B_PREFIX "v_io_b"

/* --- Environment variables --- */
#define VEXTREL_ENV_VEXTREL "VEXTREL"
#define VEXTREL_ENV_PLUGINS "VEXTREL_PLUGINS"
#define VEXTREL_ENV_IGNORE_REVISIONS "LIBVEXTREL_IGNORE_REVISIONS"
#define VEXTREL_ENV_ALLOW_EMPTY_FM_SITES "LIBVEXTREL_ALLOW_EMPTY_FM_SITES"
#define VEXTREL_ENV_DISABLE_ACM_DIVIDE_CHECK "LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK"
#define VEXTREL_ENV_DISABLE_PGOOD_CHECKING "LIBVEXTREL_DISABLE_PGOOD_CHECKING"
#define VEXTREL_ENV_EPSILON_COM_BITFILE "LIBVEXTREL_EPSILON_COM_BITFILE"
/* Per board family (MU, LAMBDA, KAPPA, IOTA, THETA, ETA, ZETA): form with the family name. */
#define VEXTREL_ENV_SKIP_PMBUS_PSU_FMT "LIBVEXTREL_%s_SKIP_PMBUS_PSU"
#define VEXTREL_ENV_PMBUS_FILE_FMT "LIBVEXTREL_%s_PMBUS_FILE"
#define VEXTREL_ENV_CTRL_BITFILE_FMT "LIBVEXTREL_%s_CTRL_BITFILE"
#define VEXTREL_ENV_CTRL_JTAG_FMT "LIBVEXTREL_%s_CTRL_JTAG"
#define VEXTREL_ENV_CTRL_LED_TEST_FMT "LIBVEXTREL_%s_CTRL_LED_TEST"
#define VEXTREL_ENV_CTRL_UART_FMT "LIBVEXTREL_%s_CTRL_UART"
#define VEXTREL_ENV_IOTA_DISABLE_SHUTDOWN "LIBVEXTREL_IOTA_DISABLE_SHUTDOWN"
#define VEXTREL_ENV_KAPPA_TEMPERATURE_SENSOR_SKIP "LIBVEXTREL_KAPPA_TEMPERATURE_SENSOR_SKIP"
#define VEXTREL_ENV_ZETA_DISABLE_TEMP_MON "LIBVEXTREL_ZETA_DISABLE_TEMP_MON"

/* Typed look-ups. Each returns 1 and sets *out when `key` exists with the asked type, else 0 and
 * leaves *out alone: a missing key and a key of another type are both absent. An integer that
 * does not fit the out type is absent too. A null configuration or key is absent. Any thread, as
 * long as nobody changes the configuration meanwhile. The string stays owned by the
 * configuration. */
int vextrel_config_int(const config_t* config, const char* key, int32_t* out);
int vextrel_config_int64(const config_t* config, const char* key, int64_t* out);
int vextrel_config_bool(const config_t* config, const char* key, int32_t* out);
int vextrel_config_string(const config_t* config, const char* key, const char** out);
/* The same for a member of a group setting (config_setting_lookup_*). */
int vextrel_setting_int(const config_setting_t* setting, const char* member, int32_t* out);
int vextrel_setting_string(const config_setting_t* setting, const char* member, const char** out);
/* Number of elements of the list or array at `key`; 0 when absent or of another type. */
int32_t vextrel_config_list_length(const config_t* config, const char* key);

/* Forms a key from a pattern into `buffer` (`size` bytes). Returns 1, or 0 when the key does not
 * fit (the buffer then holds an empty text, which no look-up finds). */
int vextrel_config_key(char* buffer, size_t size, const char* pattern, ...) QUELT_PRINTF(3, 4);

/* The configuration of an open system (held by its domain); null without a domain. */
const config_t* vextrel_config(const vextrel_handle* handle);

/* 1 when the environment variable `name` is set (to any value, even empty), else 0. */
int vextrel_env_is_set(const char* name);
/* Its value, or null when it is not set; owned by the environment. */
const char* vextrel_env_value(const char* name);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
