/*
 * Turns a numeric fault code into a C++ exception: one switch picks the class, and the object is
 * thrown by value with the code inside, so 0xC0000094 arrives as an int_divide_by_zero whose
 * code() gives 0xC0000094.
 */
#include "SeTranslator.h"

using namespace se_translator;

void TranslateSeException(uint32_t code) {
    switch (code) {
    case 0x80000001: throw guard_page(code);
    case 0x80000002: throw datatype_misalignment(code);
    case 0x80000003: throw breakpoint(code);
    case 0x80000004: throw single_step(code);
    case 0xC0000005: throw access_violation(code);
    case 0xC0000006: throw in_page_error(code);
    case 0xC0000008: throw invalid_handle(code);
    case 0xC0000017: throw no_memory(code);
    case 0xC000001D: throw illegal_instruction(code);
    case 0xC0000025: throw noncontinuable_exception(code);
    case 0xC0000026: throw invalid_disposition(code);
    case 0xC000008C: throw array_bounds_exceeded(code);
    case 0xC000008D: throw flt_denormal_operand(code);
    case 0xC000008E: throw flt_divide_by_zero(code);
    case 0xC000008F: throw flt_inexact_result(code);
    case 0xC0000090: throw flt_invalid_operation(code);
    case 0xC0000091: throw flt_overflow(code);
    case 0xC0000092: throw flt_stack_check(code);
    case 0xC0000093: throw flt_underflow(code);
    case 0xC0000094: throw int_divide_by_zero(code);
    case 0xC0000095: throw int_overflow(code);
    case 0xC0000096: throw priv_instruction(code);
    case 0xC00000FD: throw stack_overflow(code);
    case 0xE06D7363: throw microsoft_cpp(code);
    // A code without a class of its own goes out as the base class, so its handler has to read
    // code() to tell faults apart. This branch also keeps the [[noreturn]] promise, since no path
    // leaves the switch normally.
    default: throw exception(code);
    }
}
