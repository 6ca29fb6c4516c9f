#pragma once
// SOAP over the HTTP client: an envelope writer, an envelope reader over plat_xml and a
// client that posts one envelope and reads the answer or its fault.
//
//   plat::net::SoapWriter w("GetChannels", "http://svc.example/Dir/");
//   w.value("sProdKey", key).value("iPage", 1).nil("sFilter");
//   plat::net::SoapClient client("http://svc.example/Dir.asmx");
//   auto r = client.call(plat::net::quotedAction("http://svc.example/Dir/", "GetChannels"),
//                        w.envelope());
//   if (r.status.ok()) for (auto rec : r.reply.child(r.reply.bodyElement(), "GetChannelsResult")...)
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/net/error.h"
#include "plat/net/http.h"
#include "plat/xml/dom.h"

namespace plat::net {

inline constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kSoap12EnvelopeNs = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kXsdNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kSoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";

// The SOAPAction header value of SOAP 1.1 document services: the namespace followed by
// the operation, in double quotes.
std::string quotedAction(std::string_view serviceNamespace, std::string_view operation);

// Writes a SOAP 1.1 request: "soap:Envelope" declaring soap, xsi, xsd and soapenc, an
// optional header, and a body holding one operation element that declares the service
// namespace as its default namespace; the values inside are unprefixed (so in that
// namespace). Values are written in their XML Schema forms, escaped.
class SoapWriter {
public:
    SoapWriter(std::string_view operation, std::string_view serviceNamespace);

    SoapWriter& value(std::string_view name, std::string_view text);
    SoapWriter& value(std::string_view name, const char* text) { return value(name, std::string_view(text ? text : "")); }
    SoapWriter& value(std::string_view name, const std::string& text) { return value(name, std::string_view(text)); }
    SoapWriter& value(std::string_view name, int32_t v);
    SoapWriter& value(std::string_view name, int64_t v);
    SoapWriter& value(std::string_view name, double v);
    SoapWriter& value(std::string_view name, bool v);
    // An absent string: an empty element with xsi:nil="1".
    SoapWriter& nil(std::string_view name);
    // Records and arrays: elements holding elements.
    SoapWriter& startElement(std::string_view name);
    SoapWriter& endElement();
    // Well-formed XML written as it stands inside the current element.
    SoapWriter& raw(std::string_view xml);
    // XML written as it stands inside "soap:Header" (no header element when empty).
    SoapWriter& header(std::string_view xml);

    // The whole request, UTF-8, with its XML declaration.
    std::string envelope() const;

private:
    std::string operation_;
    std::string ns_;
    std::string header_;
    std::string body_;
    std::vector<std::string> open_;
};

// XML Schema forms of values.
std::string xsdDouble(double v);   // "1.5", "INF", "-INF", "NaN"
bool parseXsdBool(std::string_view text, bool& out);    // "true"/"false"/"1"/"0"
bool parseXsdInt(std::string_view text, int64_t& out);  // the whole text, blanks around allowed
bool parseXsdDouble(std::string_view text, double& out);

struct SoapFault {
    std::string code;    // "soap:Client" (SOAP 1.2: the Code's Value)
    std::string text;    // faultstring (SOAP 1.2: the Reason's Text)
    std::string actor;   // faultactor, when given
    std::string detail;  // the detail element's XML, when given
};

// A parsed SOAP 1.1 or 1.2 envelope.
class SoapReader {
public:
    SoapReader() = default;
    // False when the text is not XML or its root is not an Envelope of either SOAP version.
    bool parse(std::string_view bytes);

    bool isFault() const { return isFault_; }
    const SoapFault& fault() const { return fault_; }

    xml::Node envelopeElement() const;
    xml::Node header() const;       // null when none
    xml::Node body() const;
    // The first element inside the body (the operation's response, or the Fault).
    xml::Node bodyElement() const;
    // True when node's local name and namespace URI are these.
    static bool is(xml::Node node, std::string_view localName, std::string_view ns);
    // The first child element with this local name, whatever its prefix (null when none).
    static xml::Node child(xml::Node parent, std::string_view localName);
    // Every child element in document order.
    static std::vector<xml::Node> children(xml::Node parent);
    // True when the element carries xsi:nil="true" or "1".
    static bool isNil(xml::Node element);

    xml::Document& document() { return doc_; }

private:
    xml::Document doc_;
    bool isFault_ = false;
    SoapFault fault_;
};

struct SoapResult {
    // ok; or the transfer's error; Fault for a fault answer (fault filled); Protocol for
    // an answer that is no SOAP envelope.
    Status status;
    int httpStatus = 0;
    SoapFault fault;
    SoapReader reply;   // the parsed answer (also for faults)
    std::string body;   // the answer's bytes as they came, whenever the transfer worked
};

// Posts envelopes to one endpoint. Each call is independent; a client may be used by
// one thread at a time.
class SoapClient {
public:
    explicit SoapClient(std::string endpoint, HttpOptions options = {});
    HttpOptions& options() { return options_; }
    const std::string& endpoint() const { return endpoint_; }

    // POSTs the envelope with "SOAPAction: <action>" (as given: SOAP 1.1 wants it quoted,
    // see quotedAction) and "Content-Type: <contentType>". A 500 answer or a body holding
    // a Fault gives NetError::Fault with the fault; any other answer must be an envelope.
    SoapResult call(std::string_view action, const std::string& envelope,
                    std::string_view contentType = "text/xml; charset=utf-8");

private:
    std::string endpoint_;
    HttpOptions options_;
};

} // namespace plat::net
