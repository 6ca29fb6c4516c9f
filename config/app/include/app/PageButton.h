#pragma once
// The main dialog's page buttons: automatic radio buttons drawn flat and push-like; a
// multi-line one wraps its caption onto two lines.
#include "plat/dialog/control.h"

class CPageButton : public plat::Button {
public:
    void setText(std::string_view text) override;

protected:
    void created() override;
};
