#pragma once

#include "engine/core/NiLight.h"
