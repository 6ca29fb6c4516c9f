#pragma once
// What the store's file writers share. A shared file that exists but cannot be read is
// never overwritten: it is renamed to "<path>.bad-<YYYYMMDD-HHMMSS>" (with "-<n>" when
// that name is taken).
#include <string>

namespace plat::xml {
class Document;
}

// The name the file now has; empty when it could not be renamed.
std::string KeepFileAside(const std::string& path);

// Saves a document built without white space as one line (no line break after the root),
// replacing the file atomically; false when it could not be written.
bool SaveCompactXml(const plat::xml::Document& doc, const std::string& path);
