#pragma once
#include "webservice/SoapCall.h"

namespace clipseek {
using namespace webservice;
} // namespace clipseek
