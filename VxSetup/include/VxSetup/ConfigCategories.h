// The twelve top-level configuration categories as the set holds them.
#pragma once

#include "VxSetup/CameraConfig.h"
#include "VxSetup/ConfigCategoryBase.h"
#include "VxSetup/EventConfig.h"
#include "VxSetup/NetworkConfig.h"
#include "VxSetup/RecordingConfig.h"
#include "VxSetup/SystemConfig.h"
#include "VxSetup/VideoConfig.h"
#include "VxSetup/WholeCategories.h"
