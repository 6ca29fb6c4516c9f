#pragma once
#include "webservice/SoapCall.h"

namespace stationseek {
using namespace webservice;
} // namespace stationseek
