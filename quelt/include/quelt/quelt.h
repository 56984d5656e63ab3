/* Umbrella header of the transport library. */
#ifndef QUELT_QUELT_H
#define QUELT_QUELT_H

#include "quelt/backend.h"
#include "quelt/domain.h"
#include "quelt/fifo.h"
#include "quelt/log.h"
#include "quelt/msg.h"
#include "quelt/status.h"
#include "quelt/types.h"

#endif
