/*
 * Posts one SOAP request and turns the answer into a tree of XNode values. Call takes the envelope
 * from the writer that Request made, sends it, records the kind of failure in error_ and hands the
 * body to ParseSoapReply. That function refuses a document type before the SAX reader starts, lets
 * TreeBuilder fill the tree, and copies out the response element alone. The Read functions then
 * look up direct children of the node they are given.
 */
#include "webservice/SoapCall.h"

#include <QByteArray>
#include <limits>

#include "plat/base/text.h"
#include "plat/net/http.h"
#include "plat/xml/sax.h"

namespace webservice {

const XNode* XNode::Child(std::string_view localName) const {
    // Searches direct children only, and the first of several equal names wins. The pointer leads
    // into kids, so it holds only until that vector changes.
    for (const XNode& k : kids)
        if (k.name == localName) return &k;
    return nullptr;
}

namespace {

// What a reply of these services can hold: envelope, body, response, result, record,
// field. Deeper elements are read past without being kept, and the number of kept ones is
// bounded, so a reply cannot make the tree much larger than itself.
constexpr size_t kKeptDepth = 6;
constexpr size_t kMaxNodes = 200000;

class TreeBuilder : public plat::xml::SaxHandler {
public:
    explicit TreeBuilder(XNode& root) : root_(root) {}

    void startElement(std::string_view localName, std::string_view, const plat::xml::SaxAttributes& attrs) override {
        // depth_ counts every open element, kept or not, so that endElement can match them up.
        // With Envelope as 1 and Body as 2, a record's field sits at 6; an element at 7 is counted
        // and otherwise ignored.
        if (++depth_ > kKeptDepth) return;
        if (++nodes_ > kMaxNodes) {
            tooBig_ = true;
            stop();
            return;
        }
        XNode* node;
        if (path_.empty()) {
            node = &root_;
        } else {
            path_.back()->kids.emplace_back();
            node = &path_.back()->kids.back();
        }
        node->name = std::string(localName);
        // The attribute is matched by local name, so its prefix does not matter. Values other than
        // "true" and "1" leave the element not nil.
        for (size_t i = 0; i < attrs.size(); ++i) {
            if (attrs.localName(i) != "nil") continue;
            const std::string v = plat::trim(attrs.value(i));
            node->nil = v == "true" || v == "1";
        }
        path_.push_back(node);
    }
    void endElement(std::string_view, std::string_view) override {
        // The test must come before the decrement: the end of an element at depth 7 must not pop
        // its kept ancestor at depth 6.
        if (depth_ <= kKeptDepth && !path_.empty()) path_.pop_back();
        --depth_;
    }
    void characters(std::string_view text) override {
        // Text counts only when the innermost open element is a kept one. Inside a depth 7 element
        // the path still holds 6, so its text is dropped instead of joining the ancestor's.
        // Appending matters because a SAX reader may deliver one text in several pieces.
        if (!path_.empty() && depth_ == path_.size()) path_.back()->text.append(text);
    }

    bool tooBig() const { return tooBig_; }

private:
    XNode& root_;
    // Elements of the open path; their parents' child vectors only grow at the back, and
    // only the innermost element gets children, so the pointers stay valid.
    std::vector<XNode*> path_;
    size_t depth_ = 0;
    size_t nodes_ = 0;
    bool tooBig_ = false;
};

// A document type declaration in the prolog (SOAP messages must not carry one).
bool HasDoctype(std::string_view s) {
    size_t i = 0;
    // A UTF-8 byte order mark takes three bytes and may stand before the prolog.
    if (s.starts_with("\xEF\xBB\xBF")) i = 3;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (s.substr(i, 2) == "<?") {
            const size_t e = s.find("?>", i + 2);
            // An unclosed instruction or comment is malformed XML, which is left for the reader to
            // refuse.
            if (e == std::string_view::npos) return false;
            i = e + 2;
        } else if (s.substr(i, 4) == "<!--") {
            const size_t e = s.find("-->", i + 4);
            if (e == std::string_view::npos) return false;
            i = e + 3;
        } else {
            // The first other markup decides, since a document type can only stand before the root
            // element.
            return s.substr(i, 9) == "<!DOCTYPE";
        }
    }
    return false;
}

} // namespace

bool ParseSoapReply(std::string_view bytes, std::string_view operation, XNode& response) {
    if (HasDoctype(bytes)) return false;
    XNode root;
    TreeBuilder builder(root);
    plat::xml::SaxReader reader;
    // response is written only after all checks have passed, so a refused reply leaves the
    // caller's node as it was.
    if (reader.parseMemory(bytes, builder) != plat::xml::SaxResult::Completed || builder.tooBig()) return false;
    if (root.name != "Envelope") return false;
    const XNode* body = root.Child("Body");
    if (!body || body->kids.empty()) return false;
    const XNode& first = body->kids.front();
    // Only the first child of Body is looked at. For "AddMovieInfo" it must be
    // "AddMovieInfoResponse", so a Fault element fails here too.
    if (first.name != std::string(operation) + "Response") return false;
    response = first;
    return true;
}

bool ReadInt(const XNode& parent, std::string_view name, int32_t& out) {
    const XNode* n = parent.Child(name);
    int64_t v = 0;
    if (!n || !plat::net::parseXsdInt(n->text, v)) return false;
    // The value is parsed in 64 bits first, so 2147483648 is refused rather than wrapped; out
    // keeps its old value on failure.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool ReadDouble(const XNode& parent, std::string_view name, double& out) {
    const XNode* n = parent.Child(name);
    return n && plat::net::parseXsdDouble(n->text, out);
}

bool ReadBool(const XNode& parent, std::string_view name, bool& out) {
    const XNode* n = parent.Child(name);
    return n && plat::net::parseXsdBool(n->text, out);
}

std::string ReadText(const XNode& parent, std::string_view name) {
    const XNode* n = parent.Child(name);
    return n && !n->nil ? n->text : std::string();
}

bool ReadFieldInt(const XNode& record, std::string_view name, int32_t& out) {
    const XNode* n = record.Child(name);
    out = 0;
    // Blank text such as "  " counts as empty. Anything else goes through the strict reader, and
    // its failure leaves the 0 set above.
    if (!n || n->nil || plat::trim(n->text).empty()) return true;
    return ReadInt(record, name, out);
}

bool ReadFieldDouble(const XNode& record, std::string_view name, double& out) {
    const XNode* n = record.Child(name);
    out = 0;
    if (!n || n->nil || plat::trim(n->text).empty()) return true;
    return ReadDouble(record, name, out);
}

CSoapHttpClient::CSoapHttpClient(std::string endpoint, std::string serviceNamespace, int timeoutMs)
    : endpoint_(std::move(endpoint)), ns_(std::move(serviceNamespace)), timeoutMs_(timeoutMs) {}

plat::net::SoapWriter CSoapHttpClient::Request(std::string_view operation) const {
    return plat::net::SoapWriter(operation, ns_);
}

bool CSoapHttpClient::Call(std::string_view operation, const plat::net::SoapWriter& request, XNode& response) {
    plat::net::HttpRequest req;
    req.method = "POST";
    req.url = endpoint_;
    req.headers.emplace_back("Accept", "text/*");
    // The separator is appended to the namespace, so with "/" the namespace part handed over is
    // "urn:NDXGalleryService/".
    req.headers.emplace_back("SOAPAction", plat::net::quotedAction(ns_ + actionSeparator_, operation));
    req.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
    req.body = request.envelope();
    plat::net::HttpOptions& o = req.options;
    o.http10 = true;
    o.acceptEncoding = false;
    o.followRedirects = false;
    o.connectTimeoutMs = timeoutMs_;
    o.noDataTimeoutMs = timeoutMs_;
    o.maxBytes = kMaxReplyBytes;
    o.cancel = cancel_;
    const plat::net::HttpResponse http = plat::net::httpRequest(req);
    error_ = Error::None;
    if (!http.status.ok()) {
        // A status above 0 means that the server had begun to answer, so the failure belongs to
        // reading; otherwise the request counts as not sent.
        error_ = http.httpStatus > 0 ? Error::Read : Error::Send;
        return false;
    }
    // SOAP 1.1 over HTTP reports faults with status 500, so that body is not parsed. Other
    // statuses, 404 for instance, go on to the parser and end as Parse unless the body is the
    // expected envelope.
    if (http.httpStatus == 500) {
        error_ = Error::Fault;
        return false;
    }
    if (!ParseSoapReply(http.body, operation, response)) {
        error_ = Error::Parse;
        return false;
    }
    return true;
}

std::string Base64(const void* data, size_t size) {
    // fromRawData wraps the caller's bytes without copying them; toBase64 makes its own buffer, so
    // data is needed only during this call.
    const QByteArray b64 = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size)).toBase64();
    return std::string(b64.constData(), static_cast<size_t>(b64.size()));
}

} // namespace webservice
