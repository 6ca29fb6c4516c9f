#pragma once
// A shared file that exists but cannot be read is never overwritten: it is renamed to
// "<path>.bad-<YYYYMMDD-HHMMSS>" (with "-<n>" when that name is taken).
#include <string>

// The name the file now has; empty when it could not be renamed.
std::string KeepFileAside(const std::string& path);
