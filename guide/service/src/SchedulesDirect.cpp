#include "SchedulesDirect.h"

#include <curl/curl.h>

#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace {

std::string FormatSDTime(plat::Seconds t) {
    const plat::LocalTime u = plat::toUtc(t);
    return plat::strprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", u.year, u.month, u.day, u.hour,
                           u.minute, u.second);
}

} // namespace

CSDPeriod SDPeriod(plat::Seconds now, int nDays) {
    const plat::Seconds start = now - 18000;
    return {FormatSDTime(start), FormatSDTime(start + static_cast<plat::Seconds>(nDays) * 86400)};
}

std::string SDRequestBody(const CSDPeriod& period) {
    return "<?xml version='1.0' encoding='utf-8'?>"
           "<SOAP-ENV:Envelope"
           " xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/'"
           " xmlns:xsd='http://www.w3.org/2001/XMLSchema'"
           " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'"
           " xmlns:SOAP-ENC='http://schemas.xmlsoap.org/soap/encoding/'>"
           "<SOAP-ENV:Body>"
           "<ns1:download xmlns:ns1='urn:TMSWebServices'>"
           "<startTime xsi:type='xsd:dateTime'>" +
           period.sStart +
           "</startTime>"
           "<endTime xsi:type='xsd:dateTime'>" +
           period.sEnd +
           "</endTime>"
           "</ns1:download></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

CSDAnswer SDExamineAnswer(const std::string& body) {
    CSDAnswer a;
    plat::xml::Document doc;
    if (body.empty() || !doc.loadXml(body))
        return a;
    if (body.find("<SOAP-ENV:Fault>") != std::string::npos) {
        a.kind = CSDAnswer::Fault;
        const size_t from = body.find("<faultstring>");
        if (from != std::string::npos) {
            const size_t begin = from + 13;
            const size_t end = body.find("</faultstring>", begin);
            // A fault text without its end tag is not taken: nothing past the answer is read.
            if (end != std::string::npos)
                a.sText = body.substr(begin, end - begin);
        }
        return a;
    }
    const size_t begin = body.find("<xtvd ");
    if (begin == std::string::npos)
        return a;
    const size_t end = body.find("</xtvd>", begin);
    if (end == std::string::npos)
        return a;
    a.kind = CSDAnswer::Guide;
    a.sText = body.substr(begin, end + 7 - begin);
    return a;
}

namespace {

size_t OnBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* cancelled = static_cast<const std::function<bool()>*>(user);
    return (*cancelled && (*cancelled)()) ? 1 : 0;
}

} // namespace

std::string SDPost(const CSDRequest& req, const std::function<bool()>& cancelled,
                   std::string* pError) {
    static const bool init = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)init;
    CURL* curl = curl_easy_init();
    if (!curl)
        return {};
    const std::string body = SDRequestBody(req.period);
    std::string answer;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml");
    headers = curl_slist_append(headers, "SOAPAction: urn:TMSWebServices:xtvdWebService#download");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, req.sURL.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERNAME, req.sUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, req.sPassword.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, req.nTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancelled);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        if (pError)
            *pError = curl_easy_strerror(rc);
        answer.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

bool SDSaveGuide(const std::string& sXtvd, const std::string& sPath) {
    plat::xml::Document doc;
    doc.setPreserveWhiteSpace(true);
    if (!doc.loadXml(sXtvd) || !doc.documentElement())
        return false;
    doc.insertBefore(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"ISO-8859-1\""),
                     doc.documentElement());
    return doc.save(sPath);
}
