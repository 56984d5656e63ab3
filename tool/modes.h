// The three test modes of queltbasic_test. Each returns E_QUELT_OK or the first failing status;
// on a register failure it has already printed "ERROR: ..." and the caller exits at once.
#ifndef TOOL_MODES_H
#define TOOL_MODES_H

#include "quelt/identify.h"
#include "quelt/status.h"

quelt_status run_capture(quelt_module* user, const char* source_word, const char* length_word);
quelt_status run_write(quelt_module* user, const char* reg_text, const char* value_text);
quelt_status run_read(quelt_module* user, const char* first_text, const char* last_text);

// Prints "ERROR: <status name>\n" through the message handler and returns the status.
quelt_status report_failure(quelt_status status);

#endif
