/*
 * Registers run-time type information for the task and task-manager classes.
 */
#include "engine/core/object/NiTask.h"

NiImplementRTTI(NiTask, NiObject);
NiImplementRTTI(NiTaskManager, NiObject);
