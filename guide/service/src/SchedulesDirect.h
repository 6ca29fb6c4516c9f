#pragma once
// The Schedules Direct xtvd download: one SOAP call of the listings service's operation
// "download" for a period; the answer's xtvd document becomes the guide file.
#include <atomic>
#include <functional>
#include <string>

#include "plat/base/time.h"

constexpr const char* kSDDefaultURL =
    "http://webservices.schedulesdirect.tmsdatadirect.com/schedulesdirect/tvlistings/xtvdService";

// Start five hours before the present UTC time, end days later, as
// "%04d-%02d-%02dT%02d:%02d:%02dZ".
struct CSDPeriod {
    std::string sStart, sEnd;
};
CSDPeriod SDPeriod(plat::Seconds now, int nDays);

std::string SDRequestBody(const CSDPeriod& period);

// What an answer holds.
struct CSDAnswer {
    enum Kind { Empty, Fault, Guide } kind = Empty;
    std::string sText;  // the fault text, or the xtvd element's text
};
// Empty also for an answer that is no XML, and for one without a whole xtvd element.
CSDAnswer SDExamineAnswer(const std::string& body);

struct CSDRequest {
    std::string sURL = kSDDefaultURL;
    std::string sUser, sPassword;
    CSDPeriod period;
    long nTimeoutSeconds = 600;
};
// Posts the request and returns the answer's body ("" when nothing came back). The call
// ends early when cancelled() turns true.
std::string SDPost(const CSDRequest& req, const std::function<bool()>& cancelled,
                   std::string* pError = nullptr);

// The xtvd text as the guide file: declaration with ISO-8859-1 before the root. False when
// the text does not load or the file cannot be written.
bool SDSaveGuide(const std::string& sXtvd, const std::string& sPath);
