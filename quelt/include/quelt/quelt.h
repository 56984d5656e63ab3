/* Umbrella header of the transport library. */
#ifndef QUELT_QUELT_H
#define QUELT_QUELT_H

#include "quelt/axim.h"
#include "quelt/backend.h"
#include "quelt/domain.h"
#include "quelt/fifo.h"
#include "quelt/fpga_conf_if.h"
#include "quelt/identify.h"
#include "quelt/lock.h"
#include "quelt/log.h"
#include "quelt/mbox.h"
#include "quelt/msg.h"
#include "quelt/regif.h"
#include "quelt/selectmapif.h"
#include "quelt/status.h"
#include "quelt/types.h"
#include "quelt/upstreamif.h"

#endif
