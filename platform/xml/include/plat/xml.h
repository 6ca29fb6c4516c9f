#pragma once
#include "plat/xml/dom.h"
#include "plat/xml/sax.h"
#include "plat/xml/writer.h"
