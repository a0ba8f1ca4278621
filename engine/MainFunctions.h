#pragma once

// The backup engine: making, restoring and deleting saves, and reaching the registry.
#include "engine/RegistryAccess.h"
#include "engine/Reporting.h"
#include "engine/MakeSave.h"
#include "engine/SaveLayout.h"
