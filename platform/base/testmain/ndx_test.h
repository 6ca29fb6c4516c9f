#pragma once
// Shared test support: the test's own NDX_HOME and where fixtures and helper programs are.
#include <string>

namespace ndx::test {
// The fresh NDX_HOME of this test process.
const std::string& home();
}

#ifdef NDX_TEST_DATA
// Fixture folder of the test's own folder (tests/data).
#define NDX_DATA(rel) (std::string(NDX_TEST_DATA) + "/" + (rel))
#endif
