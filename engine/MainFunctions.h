#pragma once

// The backup engine: making, restoring and deleting saves, and reaching the registry.
#include "engine/DeleteSaves.h"
#include "engine/FolderRestore.h"
#include "engine/MakeSave.h"
#include "engine/RegistryAccess.h"
#include "engine/Reporting.h"
#include "engine/RestoreSave.h"
#include "engine/SaveLayout.h"
#include "engine/SaveList.h"
