#pragma once
#include "plat/com/binding.h"
#include "plat/com/hresult.h"
#include "plat/com/module.h"
#include "plat/com/object.h"
#include "plat/com/registration.h"
#include "plat/com/runtime.h"
#include "plat/com/variant.h"
