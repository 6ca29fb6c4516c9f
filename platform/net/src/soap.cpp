/*
 * Builds SOAP requests, posts them over HTTP and reads the replies. SoapWriter gathers escaped
 * elements and raw fragments in strings, which envelope() wraps into a complete message.
 * SoapClient::call sends such a message and hands the answer to SoapReader::parse, which checks
 * for an envelope with a body and extracts a fault in the SOAP 1.1 or 1.2 layout. Transport
 * errors, faults and unreadable answers all end up in the status of one SoapResult. The xsd
 * functions convert between C++ values and XML Schema text.
 */
#include "plat/net/soap.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "plat/base/text.h"
#include "plat/xml/writer.h"

namespace plat::net {

// The quotes belong to the value, as SOAP 1.1 wants the SOAPAction header quoted. No separator is
// added: "urn:x/" and "Get" give "urn:x/Get", so the namespace must bring its own.
std::string quotedAction(std::string_view serviceNamespace, std::string_view operation) {
    return "\"" + std::string(serviceNamespace) + std::string(operation) + "\"";
}

// --- values ----------------------------------------------------------------------------------

std::string xsdDouble(double v) {
    // XML Schema spells these values NaN, INF and -INF, while to_chars would write nan and inf.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 stays "0.1" in whatever locale. It adds no terminator, hence the use of end.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : strprintf("%.17g", v);
}

// Matching is case-sensitive after trimming, so "True" is refused; out stays untouched on failure.
bool parseXsdBool(std::string_view text, bool& out) {
    const std::string t = trim(text);
    if (t == "true" || t == "1") {
        out = true;
        return true;
    }
    if (t == "false" || t == "0") {
        out = false;
        return true;
    }
    return false;
}

bool parseXsdInt(std::string_view text, int64_t& out) {
    std::string t = trim(text);
    // from_chars takes a leading minus but no plus, which XML Schema allows.
    if (t.starts_with("+")) t.erase(0, 1);
    if (t.empty()) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // "12a" stops after 12 and fails here, yet out already holds 12, so callers may use out only
    // after true.
    return ec == std::errc() && end == t.data() + t.size();
}

bool parseXsdDouble(std::string_view text, double& out) {
    const std::string t = trim(text);
    if (t == "INF" || t == "+INF") {
        out = HUGE_VAL;
        return true;
    }
    if (t == "-INF") {
        out = -HUGE_VAL;
        return true;
    }
    if (t == "NaN") {
        out = std::nan("");
        return true;
    }
    if (t.empty()) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
}

// --- writer ----------------------------------------------------------------------------------

SoapWriter::SoapWriter(std::string_view operation, std::string_view serviceNamespace)
    : operation_(operation), ns_(serviceNamespace) {}

// The other value() overloads end here. Only the text is escaped; name goes in as it stands and
// must be a valid element name.
SoapWriter& SoapWriter::value(std::string_view name, std::string_view text) {
    body_ += "<" + std::string(name) + ">" + xml::escape(xml::xmlSafe(text)) + "</" + std::string(name) + ">";
    return *this;
}
// The temporary string lives until the full expression ends, by which time its text has been
// appended to body_.
SoapWriter& SoapWriter::value(std::string_view name, int32_t v) { return value(name, std::string_view(std::to_string(v))); }
SoapWriter& SoapWriter::value(std::string_view name, int64_t v) { return value(name, std::string_view(std::to_string(v))); }
SoapWriter& SoapWriter::value(std::string_view name, double v) { return value(name, std::string_view(xsdDouble(v))); }
// The explicit string_view matters: a bare const char* converts to bool more readily than to
// string_view, so this overload would call itself forever.
SoapWriter& SoapWriter::value(std::string_view name, bool v) { return value(name, std::string_view(v ? "true" : "false")); }

// The xsi prefix is declared by envelope(), so this fragment has a meaning only inside that
// result.
SoapWriter& SoapWriter::nil(std::string_view name) {
    body_ += "<" + std::string(name) + " xsi:nil=\"1\" />";
    return *this;
}

SoapWriter& SoapWriter::startElement(std::string_view name) {
    body_ += "<" + std::string(name) + ">";
    // open_ works as a stack, which is why endElement() needs no name and envelope() can close
    // what is left.
    open_.emplace_back(name);
    return *this;
}

SoapWriter& SoapWriter::endElement() {
    if (!open_.empty()) {
        body_ += "</" + open_.back() + ">";
        open_.pop_back();
    }
    return *this;
}

// Nothing is escaped or checked here, so the caller must pass well-formed XML. It may use the
// prefixes that envelope() declares.
SoapWriter& SoapWriter::raw(std::string_view xml) {
    body_ += xml;
    return *this;
}

SoapWriter& SoapWriter::header(std::string_view xml) {
    header_ += xml;
    return *this;
}

std::string SoapWriter::envelope() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    out += "<soap:Envelope xmlns:soap=\"" + std::string(kSoapEnvelopeNs) + "\" xmlns:xsi=\"" + std::string(kXsiNs) +
           "\" xmlns:xsd=\"" + std::string(kXsdNs) + "\" xmlns:soapenc=\"" + std::string(kSoapEncodingNs) + "\">";
    if (!header_.empty()) out += "<soap:Header>" + header_ + "</soap:Header>";
    // The operation element sets the default namespace, which unprefixed names in body_ inherit.
    out += "<soap:Body><" + operation_ + " xmlns=\"" + xml::escape(ns_) + "\">" + body_;
    // Elements still open are closed in the result only, innermost first: a then b gives </b></a>.
    // open_ keeps its content, so writing can continue after this call.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) out += "</" + *it + ">";
    out += "</" + operation_ + "></soap:Body></soap:Envelope>";
    return out;
}

// --- reader ----------------------------------------------------------------------------------

namespace {

// Testing local name and namespace separately makes the match independent of the prefix a server
// chose.
std::string nameTest(std::string_view localName, std::string_view ns) {
    return "*[local-name()=" + xml::xpathLiteral(localName) + " and namespace-uri()=" + xml::xpathLiteral(ns) + "]";
}

} // namespace

// The XPath test selects children, so it runs from the parent and the hits are compared with node
// itself. A node without a parent gives false.
bool SoapReader::is(xml::Node node, std::string_view localName, std::string_view ns) {
    if (!node || !node.isElement()) return false;
    const xml::Node p = node.parent();
    if (!p) return false;
    for (const xml::Node& n : p.selectNodes(nameTest(localName, ns)))
        if (n == node) return true;
    return false;
}

// Compares local names only, whatever the namespace, and returns the first match. An empty parent
// yields an empty node, so lookups can be nested without checks between them.
xml::Node SoapReader::child(xml::Node parent, std::string_view localName) {
    if (!parent) return {};
    for (xml::Node c = parent.firstChildElement(); c; c = c.nextSiblingElement())
        if (c.localName() == localName) return c;
    return {};
}

std::vector<xml::Node> SoapReader::children(xml::Node parent) {
    return parent ? parent.childElements() : std::vector<xml::Node>{};
}

bool SoapReader::isNil(xml::Node element) {
    if (!element) return false;
    for (const auto& [name, value] : element.attributes()) {
        // The prefix is cut off, so "xsi:nil" and "nil" count alike.
        const size_t colon = name.find(':');
        const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
        if (local == "nil" && (trim(value) == "true" || trim(value) == "1")) return true;
    }
    return false;
}

xml::Node SoapReader::envelopeElement() const {
    const xml::Node root = doc_.documentElement();
    if (is(root, "Envelope", kSoapEnvelopeNs) || is(root, "Envelope", kSoap12EnvelopeNs)) return root;
    return {};
}

xml::Node SoapReader::header() const {
    const xml::Node env = envelopeElement();
    const xml::Node h = child(env, "Header");
    return h && h.parent() == env ? h : xml::Node();
}

xml::Node SoapReader::body() const { return child(envelopeElement(), "Body"); }

xml::Node SoapReader::bodyElement() const {
    const xml::Node b = body();
    return b ? b.firstChildElement() : xml::Node();
}

// True means a SOAP envelope with a body was read, even if it carries a fault; callers ask
// isFault() next. The old fault is cleared first so that a reader can be reused.
bool SoapReader::parse(std::string_view bytes) {
    isFault_ = false;
    fault_ = {};
    doc_.setPreserveWhiteSpace(true);
    if (!doc_.loadMemory(bytes.data(), bytes.size())) return false;
    const xml::Node env = envelopeElement();
    if (!env || !body()) return false;
    const xml::Node first = bodyElement();
    const bool v12 = is(env, "Envelope", kSoap12EnvelopeNs);
    const std::string_view ns = v12 ? kSoap12EnvelopeNs : kSoapEnvelopeNs;
    // The fault must share the envelope's namespace. An empty body also leaves here with true,
    // since is() refuses an empty node.
    if (!is(first, "Fault", ns)) return true;
    isFault_ = true;
    // SOAP 1.2 nests the code and reason one level deeper than 1.1 does. The detail is kept as
    // markup because its structure is up to the service.
    if (v12) {
        fault_.code = trim(child(child(first, "Code"), "Value").text());
        fault_.text = trim(child(child(first, "Reason"), "Text").text());
        fault_.actor = trim(child(first, "Role").text());
        if (xml::Node d = child(first, "Detail")) fault_.detail = d.xml();
    } else {
        fault_.code = trim(child(first, "faultcode").text());
        fault_.text = trim(child(first, "faultstring").text());
        fault_.actor = trim(child(first, "faultactor").text());
        if (xml::Node d = child(first, "detail")) fault_.detail = d.xml();
    }
    return true;
}

// --- client ----------------------------------------------------------------------------------

SoapClient::SoapClient(std::string endpoint, HttpOptions options)
    : endpoint_(std::move(endpoint)), options_(std::move(options)) {}

SoapResult SoapClient::call(std::string_view action, const std::string& envelope, std::string_view contentType) {
    HttpRequest req;
    req.method = "POST";
    req.url = endpoint_;
    req.headers.emplace_back("SOAPAction", std::string(action));
    req.headers.emplace_back("Content-Type", std::string(contentType));
    req.body = envelope;
    req.options = options_;
    HttpResponse http = httpRequest(req);

    SoapResult r;
    r.httpStatus = http.httpStatus;
    // Without an HTTP answer there is nothing to parse, so only httpStatus and status are filled.
    if (!http.status.ok()) {
        r.status = http.status;
        return r;
    }
    r.body = std::move(http.body);
    const bool parsed = r.reply.parse(r.body);
    // A readable fault wins over the HTTP status. Its message joins both parts, as in
    // "soap:Server: Busy", or is the text alone when there is no code.
    if (parsed && r.reply.isFault()) {
        r.fault = r.reply.fault();
        r.status = Status::failure(NetError::Fault, r.fault.code.empty() ? r.fault.text : r.fault.code + ": " + r.fault.text);
        return r;
    }
    // SOAP 1.1 sends faults with HTTP 500, so this status counts as a fault even if the body could
    // not be parsed or held none.
    if (r.httpStatus == 500) {
        r.status = Status::failure(NetError::Fault, "HTTP 500 without a readable fault");
        return r;
    }
    if (!parsed) {
        r.status = Status::failure(NetError::Protocol, r.httpStatus >= 200 && r.httpStatus < 300
                                                           ? std::string("the answer is no SOAP envelope")
                                                           : http.errorText() + ": the answer is no SOAP envelope");
    }
    return r;
}

} // namespace plat::net
