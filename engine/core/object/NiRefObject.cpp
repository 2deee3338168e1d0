/*
 * Defines the process-wide count of live reference-counted objects, which starts at zero.
 */
#include "engine/core/object/NiRefObject.h"

std::atomic<uint32_t> NiRefObject::ms_uiObjects{0};
