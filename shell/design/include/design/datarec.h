#pragma once
// The display-record base: what panel painting asks of the record it shows.
#include <memory>
#include <string>
#include <string_view>

#include "plat/gfx/image.h"

class _CDataRec {
public:
    virtual ~_CDataRec() = default;
    // The template with the record's "[%name%]" variables replaced. The base knows only the
    // line and tab marks.
    virtual std::string FormatText(std::string_view templ, int index);
    // The record's type name; empty for the base.
    virtual std::string GetRecType();
    // The record's picture for a name, or null. bKept tells whether the record keeps it: a
    // picture the record does not keep belongs to the caller. The picture is read only, so a
    // record hands out the frame's cached picture itself (GetSharedImage) instead of a copy.
    virtual std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg,
                                                  int value, bool& bKept);
};

// A picture file (PNG, JPEG, GIF or BMP) read as a new 32-bit picture that belongs to the
// caller; null when it cannot be read.
std::shared_ptr<const plat::Image> LoadImageBitmap(const std::string& path);
