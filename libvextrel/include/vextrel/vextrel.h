/* Umbrella header of the system library: every public header of libvextrel, the transport's
 * (quelt/quelt.h, for the module clients and E_QUELT_* statuses) and the version. A program
 * that includes this one and links with `pkg-config --libs vextrel` (or the CMake target
 * vextrel::vextrel) has the whole public interface of both libraries. */
#ifndef VEXTREL_VEXTREL_H
#define VEXTREL_VEXTREL_H

#include "quelt/quelt.h"
#include "vextrel/clock.h"
#include "vextrel/config.h"
#include "vextrel/connectors.h"
#include "vextrel/constants.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/epsilon.h"
#include "vextrel/errors.h"
#include "vextrel/handle.h"
#include "vextrel/housekeeping.h"
#include "vextrel/i2c.h"
#include "vextrel/idprom.h"
#include "vextrel/lock.h"
#include "vextrel/log.h"
#include "vextrel/mgmt.h"
#include "vextrel/plugin.h"
#include "vextrel/scan.h"
#include "vextrel/status.h"
#include "vextrel/system.h"
#include "vextrel/up_down.h"
#include "vextrel/version.h"

#endif
