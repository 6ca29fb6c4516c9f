#pragma once
#include "plat/dialog/commandbar.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/dialog/dialog.h"
#include "plat/dialog/property_frame.h"
#include "plat/dialog/sheet.h"
