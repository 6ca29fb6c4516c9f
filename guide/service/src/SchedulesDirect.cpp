/*
 * Fetches listings from a SOAP web service and turns the answer into a guide file. SDPeriod gives
 * the time span, SDPost sends it in the body built by SDRequestBody, SDExamineAnswer tells a guide
 * from a fault, and SDSaveGuide writes the guide's text. The steps share no state; each takes what
 * it needs from its parameters.
 */
#include "SchedulesDirect.h"

#include "plat/base/text.h"
#include "plat/net/soap.h"
#include "plat/xml/dom.h"

namespace {

// The closing Z marks UTC, so the fields must come from toUtc and not from local time.
std::string FormatSDTime(plat::Seconds t) {
    const plat::LocalTime u = plat::toUtc(t);
    return plat::strprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", u.year, u.month, u.day, u.hour,
                           u.minute, u.second);
}

} // namespace

CSDPeriod SDPeriod(plat::Seconds now, int nDays) {
    // The span starts five hours before now and its end counts from that start, so one day asked
    // for at 12:00 UTC runs from 07:00 to 07:00.
    const plat::Seconds start = now - 18000;
    return {FormatSDTime(start), FormatSDTime(start + static_cast<plat::Seconds>(nDays) * 86400)};
}

// The two times go in unescaped, so they must hold no markup characters; FormatSDTime writes none.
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

// The whole body must parse as XML before its text is searched, so an answer cut short counts as
// neither guide nor fault.
CSDAnswer SDExamineAnswer(const std::string& body) {
    CSDAnswer a;
    plat::xml::Document doc;
    if (body.empty() || !doc.loadXml(body))
        return a;
    if (body.find("<SOAP-ENV:Fault>") != std::string::npos) {
        a.kind = CSDAnswer::Fault;
        const size_t from = body.find("<faultstring>");
        if (from != std::string::npos) {
            // 13 is the length of the opening faultstring tag.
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
    // The 7 characters of the end tag are included, so sText is a complete element, as SDSaveGuide
    // needs.
    a.sText = body.substr(begin, end + 7 - begin);
    return a;
}

// pError is written only when the returned text is empty; a fault comes back as ordinary text.
std::string SDPost(const CSDRequest& req, const std::function<bool()>& cancelled,
                   std::string* pError) {
    plat::net::HttpOptions o;
    o.user = req.sUser;
    o.password = req.sPassword;
    // The login goes to sURL alone, and a redirect isn't followed.
    o.followRedirects = false;
    o.connectTimeoutMs = 60000;
    // The service may think for long before its first byte: only the whole call is bounded.
    o.totalTimeoutMs = static_cast<int>(req.nTimeoutSeconds * 1000);
    o.noDataTimeoutMs = o.totalTimeoutMs;
    o.stopRequested = cancelled;
    plat::net::SoapClient client(req.sURL, o);
    plat::net::SoapResult r =
        client.call("urn:TMSWebServices:xtvdWebService#download", SDRequestBody(req.period), "text/xml");
    // Faults and other answers go to SDExamineAnswer as they came.
    if (r.body.empty() && pError)
        *pError = r.status.ok() ? std::string("empty answer") : r.status.text;
    return r.body;
}

bool SDSaveGuide(const std::string& sXtvd, const std::string& sPath) {
    plat::xml::Document doc;
    doc.setPreserveWhiteSpace(true);
    // Text that doesn't parse returns before the save, so a file already at sPath stays as it is.
    if (!doc.loadXml(sXtvd) || !doc.documentElement())
        return false;
    doc.insertBefore(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"ISO-8859-1\""),
                     doc.documentElement());
    return doc.save(sPath);
}
