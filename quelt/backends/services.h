// Helpers shared by the link backends.
#ifndef QUELT_BACKENDS_SERVICES_H
#define QUELT_BACKENDS_SERVICES_H

namespace quelt {
// The system's text for an errno value, in a per-thread buffer of 1,024 characters.
const char* system_error_text(int code);
}  // namespace quelt

#endif
