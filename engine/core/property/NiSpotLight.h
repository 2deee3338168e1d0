#pragma once

#include "engine/core/property/NiLight.h"
