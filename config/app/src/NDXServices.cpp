/*
 * Accepts a log text, discards it and always reports success.
 */
#include "app/NDXServices.h"

using plat::HResult;
using plat::S_OK;

HResult CNDXLogger::Log(const std::string& sText) {
    (void)sText;
    return S_OK;
}
