#pragma once
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"
