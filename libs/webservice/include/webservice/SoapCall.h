#pragma once
// One SOAP 1.1 exchange with a service of the maker: the request goes out as HTTP/1.0
// POST, the reply is read with the SAX reader into a small element tree whose values the
// proxies take by name.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/net/soap.h"

namespace webservice {

// An element of a reply: its local name, its text, whether it was marked nil, and its
// child elements in document order.
struct XNode {
    std::string name;
    std::string text;
    bool nil = false;
    std::vector<XNode> kids;

    const XNode* Child(std::string_view localName) const;
};

// Largest reply read.
constexpr int64_t kMaxReplyBytes = 16ll << 20;

// The operation's response element of a SOAP reply; false when the bytes are no envelope,
// hold a DTD or a fault, or the body holds something else.
bool ParseSoapReply(std::string_view bytes, std::string_view operation, XNode& response);

// Typed values of a response or record, by element name. Numbers and booleans must be
// present and well-formed; a missing or nil string reads as empty.
bool ReadInt(const XNode& parent, std::string_view name, int32_t& out);
bool ReadDouble(const XNode& parent, std::string_view name, double& out);
bool ReadBool(const XNode& parent, std::string_view name, bool& out);
std::string ReadText(const XNode& parent, std::string_view name);
// Record fields: a missing or empty number reads as 0; a malformed one fails.
bool ReadFieldInt(const XNode& record, std::string_view name, int32_t& out);
bool ReadFieldDouble(const XNode& record, std::string_view name, double& out);

// The HTTP SOAP client of one call: endpoint, service namespace and one time-out for
// connecting, sending and receiving. Used once and thrown away.
class CSoapHttpClient {
public:
    CSoapHttpClient(std::string endpoint, std::string serviceNamespace, int timeoutMs);

    // What went wrong in the last call.
    enum class Error { None, Send, Read, Parse, Fault };

    // A writer for the operation, in the service's namespace.
    plat::net::SoapWriter Request(std::string_view operation) const;
    // Posts the request; true with the response element when the service answered.
    bool Call(std::string_view operation, const plat::net::SoapWriter& request, XNode& response);
    Error LastError() const { return error_; }

    // Services whose SOAPAction joins namespace and operation with another text ("/").
    void SetActionSeparator(std::string separator) { actionSeparator_ = std::move(separator); }
    // A token that ends a call at once from another thread (null: none).
    void SetCancel(plat::net::CancelToken* cancel) { cancel_ = cancel; }

private:
    std::string endpoint_;
    std::string ns_;
    int timeoutMs_;
    std::string actionSeparator_;
    plat::net::CancelToken* cancel_ = nullptr;
    Error error_ = Error::None;
};

// Base64 text of bytes (the form of xsd:base64Binary).
std::string Base64(const void* data, size_t size);

// A text argument: nil when absent.
inline void WriteText(plat::net::SoapWriter& w, std::string_view name, const char* text) {
    if (text)
        w.value(name, std::string_view(text));
    else
        w.nil(name);
}

} // namespace webservice
