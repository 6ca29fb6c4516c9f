#pragma once
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
