#pragma once
// The critical-error dialog: a report in a read-only box and an OK button. The shell shows it
// for an exception that left a window procedure; ndx-crash-dialog shows it for a program
// that has already ended after a fault.
#include <string>

#include "plat/dialog/dialog.h"

namespace ndx {

class CErrorDump : public plat::Dialog {
public:
    enum { IDD = 1147, IDC_ERRORTEXT = 1010 };

    explicit CErrorDump(std::string text = {});
    static plat::DialogTemplate Template();

    std::string m_sErrorText;

protected:
    void DoDataExchange(plat::DataExchange& dx) override;
};

} // namespace ndx
