// The cookie record and collection and the Request, Response and Server objects of
// server pages.
#include <cctype>
#include <cstdio>

#include "asp.h"
#include "plat/com/runtime.h"
#include "plat/net/url.h"

namespace ndxweb {

namespace {
using plat::InvokeKind;
using plat::Variant;

// Both kinds of put count, so a member treats Set x = y and x = y alike.
bool IsPut(InvokeKind k) { return plat::hasKind(k, InvokeKind::PropertyPut) || plat::hasKind(k, InvokeKind::PropertyPutRef); }

std::string Text(const Variant& v) { return ndxscript::ToText(v); }

// CR and LF never reach a header line.
std::string NoBreaks(std::string s) {
    std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
    return s;
}

// The cast matters: tolower is undefined for a negative char, which a byte above 127 becomes where
// char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Cookie names, values and keys go out URL-encoded, as the page host always sent them, so
// no text a page takes from its visitor can end the value and start an attribute.
std::string CookieText(const std::string& s) { return CServerObject::URLEncode(s); }

// An attribute value that would start another attribute or header line is refused.
bool SafeAttribute(const std::string& s) { return s.find_first_of(";\r\n") == std::string::npos; }

// result may be null when the caller wants no value, so members return through here instead of
// writing to it directly.
void Ret(Variant* r, Variant v) {
    if (r) *r = std::move(v);
}

// Reads or writes the default member of obj with the arguments a member passes on.
plat::HResult PassOn(plat::Dispatch* obj, InvokeKind kind, std::span<Variant> args, Variant* result) {
    // Response.Cookies gets here with a null object until SetCookies has been called; the script
    // then sees an error code.
    if (!obj) return plat::E_POINTER;
    return obj->invoke(plat::DISPID_VALUE, kind, args, result);
}
} // namespace

// ---- CCookie ----

CCookie::CCookie() : ScriptObject({"Item", "Path", "Domain", "Secure", "Expires", "HasKeys", "_NewEnum"}) {}

// Keys compare exactly, case included. A known key keeps its place and gets the new text, a new
// one goes to the end, so Render writes entries in the order they were first set.
void CCookie::Set(Table& t, const std::string& k, const std::string& v) {
    for (auto& [key, val] : t)
        if (key == k) {
            val = v;
            return;
        }
    t.emplace_back(k, v);
}

// An empty name is refused and the old one stays. A cookie that never got a name cannot be
// rendered.
bool CCookie::SetName(const std::string& text) {
    if (text.empty()) return false;
    name_ = text;
    return true;
}
// A cookie holds either plain text or keys, not both. This refuses text once a key exists, and
// AddValue refuses a key once there is non-empty text; callers learn of it only from the result.
bool CCookie::SetValue(const std::string& text) {
    if (!subValues_.empty()) return false;
    value_ = text;
    return true;
}
bool CCookie::AddValue(const std::string& key, const std::string& text) {
    if (!value_.empty()) return false;
    Set(subValues_, key, text);
    return true;
}
// Goes through Set, so an attribute set twice appears once with its last text. The text is not
// checked here; Render leaves out what could break the header line.
bool CCookie::AddAttribute(const std::string& name, const std::string& text) {
    if (name.empty()) return false;
    Set(attributes_, name, text);
    return true;
}
void CCookie::SetVersion(int number) { AddAttribute("version", std::to_string(number)); }
// Max-Age belongs to version 1 cookies, hence the version attribute set along with it.
void CCookie::SetMaxAge(int seconds) {
    SetVersion(1);
    AddAttribute("max-age", std::to_string(seconds));
}
// weekday0 counts from 0 for Sunday and must not be negative, because % keeps the sign and would
// index before the table. The time is labelled GMT without conversion, so the caller passes GMT.
// Example: 2021, 1, 31, 0, 10, 5, 0 gives "Sun, 31-Jan-2021 10:05:00 GMT".
void CCookie::SetExpires(int year, int month, int day, int weekday0, int hour, int minute, int second) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d-%s-%d %02d:%02d:%02d GMT", days[weekday0 % 7], day,
                  months[(month + 11) % 12], year, hour, minute, second);
    AddAttribute("expires", buf);
}

// Splits first and decodes afterwards, so an encoded & or = inside a value does not act as a
// separator. "a=1&b=2" becomes the keys a and b, while "hello" becomes the plain value. It adds to
// what the cookie already holds.
void CCookie::ParseValue(const std::string& text) {
    size_t pos = 0;
    const size_t n = text.size();
    for (;;) {
        size_t stop = text.find_first_of("=&", pos);
        // A piece without '=' is plain text. For "x&y" SetValue runs twice and y remains; after a
        // keyed piece SetValue refuses, so the keys stay.
        if (stop == std::string::npos || text[stop] == '&') {
            SetValue(plat::net::percentDecode(text.substr(pos, stop == std::string::npos ? std::string::npos : stop - pos), true));
            if (stop == std::string::npos) return;
            pos = stop + 1;
            continue;
        }
        std::string name = text.substr(pos, stop - pos);
        // A piece that starts with '=' has no key, and parsing ends there with the earlier pairs
        // kept.
        if (name.empty()) return;
        size_t vs = stop + 1;
        size_t ve = text.find_first_of("&=", vs);
        AddValue(plat::net::percentDecode(name, true),
                 plat::net::percentDecode(text.substr(vs, ve == std::string::npos ? std::string::npos : ve - vs), true));
        if (ve == std::string::npos || ve + 1 > n) return;
        pos = ve + 1;
        // A separator at the very end, as in "a=1&", finishes here and adds no further entry.
        if (pos >= n) return;
    }
}

// Keys whose texts are all empty still count as empty. RenderSetCookie uses this to decide which
// cookies to expire.
bool CCookie::IsEmpty() const {
    if (!value_.empty()) return false;
    for (const auto& [k, v] : subValues_)
        if (!v.empty()) return false;
    return true;
}

// Builds into a local string, so out is untouched when the result is false. A cookie "id" with the
// text "a b" and the Path "/" set by a page gives "id=a+b; version=1;path=/".
bool CCookie::Render(std::string& out, size_t size) const {
    if (name_.empty()) return false;
    std::string t = CookieText(name_) + "=";
    if (!subValues_.empty()) {
        bool first = true;
        for (const auto& [k, v] : subValues_) {
            if (!first) t += "&";
            first = false;
            t += CookieText(k);
            // A key with empty text goes out as the bare key, without '='.
            if (!v.empty()) t += "=" + CookieText(v);
        }
    } else {
        t += CookieText(value_);
    }
    std::string attrs;
    for (const auto& [k, v] : attributes_) {
        // An unsuitable attribute is dropped alone; the cookie itself is still sent.
        if (!SafeAttribute(k) || !SafeAttribute(v)) continue;
        if (!attrs.empty()) attrs += ";";
        attrs += NoBreaks(k) + "=" + NoBreaks(v);
    }
    if (!attrs.empty()) t += "; " + attrs;
    // One character is held back from size, so the default of 2048 lets through at most 2047
    // characters.
    if (t.size() + 1 > size) return false;
    out = std::move(t);
    return true;
}

void CCookie::Empty() {
    name_.clear();
    value_.clear();
    subValues_.clear();
    attributes_.clear();
}

// Name and plain value are replaced, but the tables are merged: entries that only this cookie has
// stay, and shared ones take the other's text.
void CCookie::Copy(const CCookie& other) {
    name_ = other.name_;
    value_ = other.value_;
    for (const auto& [k, v] : other.attributes_) Set(attributes_, k, v);
    for (const auto& [k, v] : other.subValues_) Set(subValues_, k, v);
}

const std::string* CCookie::Attribute(const std::string& name) const {
    for (const auto& [k, v] : attributes_)
        if (k == name) return &v;
    return nullptr;
}
const std::string* CCookie::SubValue(const std::string& key) const {
    for (const auto& [k, v] : subValues_)
        if (k == key) return &v;
    return nullptr;
}

// The case numbers are the positions of the names in the constructor's list, so a name added or
// moved there needs the same change here. For a put, the new value is the last argument.
plat::HResult CCookie::member(plat::DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) {
    const bool put = IsPut(kind);
    switch (id) {
    case 0:  // Item
        if (put) {
            if (args.size() == 2) {
                std::string text = Text(args[1]);
                // AddValue refuses when the cookie already holds plain text; the new text then
                // replaces that text and the key is dropped.
                if (!AddValue(Text(args[0]), text)) SetValue(text);
            } else if (args.size() == 1) {
                SetValue(Text(args[0]));
            } else {
                return plat::DISP_E_BADPARAMCOUNT;
            }
            return plat::S_OK;
        }
        if (args.empty()) {
            Ret(result, Variant(value_));
        } else {
            const std::string* v = SubValue(Text(args[0]));
            // An unknown key reads as an empty Variant, not as an error.
            Ret(result, v ? Variant(*v) : Variant());
        }
        return plat::S_OK;
    case 1:
    case 2: {  // Path, Domain
        const char* attr = id == 1 ? "path" : "domain";
        if (put) {
            if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
            const std::string text = Text(args[0]);
            // Render would drop such an attribute silently; refusing it here shows the page an
            // error at the assignment. The error text is set before the code is returned.
            if (!SafeAttribute(text)) {
                plat::setErrorInfo("Invalid procedure call or argument: a cookie's " +
                                   std::string(id == 1 ? "Path" : "Domain") + " may not hold ';', CR or LF");
                return ndxscript::ScriptHr(5);
            }
            SetVersion(1);
            AddAttribute(attr, text);
            return plat::S_OK;
        }
        const std::string* v = Attribute(attr);
        Ret(result, Variant(v ? *v : std::string()));
        return plat::S_OK;
    }
    case 3:  // Secure
        if (put) {
            if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
            SetVersion(1);
            if (args[0].deref().toBool()) {
                AddAttribute("secure", " ");
            } else {
                // Only the presence of the entry counts when Secure is read, so False has to
                // remove it rather than store a text.
                std::erase_if(attributes_, [](const auto& a) { return a.first == "secure"; });
            }
            return plat::S_OK;
        }
        Ret(result, Variant(Attribute("secure") != nullptr));
        return plat::S_OK;
    case 4:  // Expires
        if (put) {
            if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
            ndxscript::DateParts p{};
            // The date conversion may throw on text that is no date; the exception is turned into
            // a type mismatch and goes no further.
            try {
                p = ndxscript::SplitDate(ndxscript::ToDate(args[0].deref()));
            } catch (...) {
                return plat::DISP_E_TYPEMISMATCH;
            }
            // SplitDate numbers weekdays from 1 for Sunday, while SetExpires indexes its table
            // from 0.
            SetExpires(p.year, p.month, p.day, p.weekday - 1, p.hour, p.minute, p.second);
            return plat::S_OK;
        }
        Ret(result, Variant(plat::OleDate{0}));
        return plat::S_OK;
    case 5: Ret(result, Variant(HasKeys())); return plat::S_OK;
    case 6: {
        // For Each yields the key names, not their texts. They are gathered first, so a page that
        // adds keys inside the loop does not disturb it.
        std::vector<Variant> keys;
        for (const auto& [k, v] : subValues_) keys.emplace_back(k);
        Ret(result, Variant(plat::makeObject<ndxscript::ListEnumerator>(std::move(keys))));
        return plat::S_OK;
    }
    default: return plat::DISP_E_MEMBERNOTFOUND;
    }
}

// ---- CCookieCollection ----

CCookieCollection::CCookieCollection() : ScriptObject({"Item", "Count", "Key", "_NewEnum"}) {}

// Names compare exactly, so "ID" and "id" are two cookies. Null means the name is not in the
// collection.
plat::Ref<CCookie> CCookieCollection::Find(const std::string& name) const {
    for (const auto& [n, c] : cookies_)
        if (n == name) return c;
    return nullptr;
}

// The caller gets the stored object itself, so changes made through it are what RenderSetCookie
// sends. With an empty name SetName refuses, and the entry is kept but not rendered.
plat::Ref<CCookie> CCookieCollection::FindOrAdd(const std::string& name) {
    if (auto c = Find(name)) return c;
    auto c = plat::makeObject<CCookie>();
    c->SetName(name);
    cookies_.emplace_back(name, c);
    return c;
}

// The name is set again because AddCopy may have given the entry another one. A cookie that has
// keys keeps them, since SetValue then refuses the text.
void CCookieCollection::SetCookie(const std::string& name, const std::string& text) {
    auto c = FindOrAdd(name);
    c->SetName(name);
    c->SetValue(text);
}

// Copy also takes over the cookie's own name: lookups go on using the name given here, while the
// header carries the copied one.
void CCookieCollection::AddCopy(const std::string& name, const CCookie& cookie) { FindOrAdd(name)->Copy(cookie); }

void CCookieCollection::RenderSetCookie(std::string& out) {
    out.clear();
    for (auto& [n, c] : cookies_) {
        // Max-age 0 tells the browser to delete the cookie: an empty "id" goes out as "id=;
        // version=1;max-age=0". The attribute stays on the stored cookie, and rendering again only
        // overwrites it.
        if (c->IsEmpty()) c->SetMaxAge(0);
        std::string text;
        // A cookie that has no name or is too long is left out, and the others still go out.
        if (c->Render(text, 2048)) out += "Set-Cookie: " + text + "\r\n";
    }
}

plat::HResult CCookieCollection::member(plat::DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) {
    switch (id) {
    case 0:  // Item
        if (IsPut(kind)) {
            if (args.size() != 2) return plat::DISP_E_BADPARAMCOUNT;
            std::string name = Text(args[0]);
            // A put with an empty name is ignored and reported as success.
            if (name.empty()) return plat::S_OK;
            SetCookie(name, Text(args[1]));
            return plat::S_OK;
        }
        if (args.empty()) {
            // Without a name the collection returns itself, so Cookies and Cookies.Item are the
            // same object.
            Ret(result, Variant(plat::DispatchRef(this)));
            return plat::S_OK;
        }
        {
            std::string name = Text(args[0]);
            if (name.empty()) {
                Ret(result, Variant());
                return plat::S_OK;
            }
            // Reading an unknown name adds the cookie, so that a statement like Cookies("a").Path
            // = "/" works on a stored one. If it stays empty, RenderSetCookie sends it with
            // max-age 0.
            auto c = FindOrAdd(name);
            // Cookies("prefs", "k") drops the name and asks the cookie for "k". Puts have returned
            // above, so this is not a write.
            if (args.size() > 1) return PassOn(c.get(), kind, args.subspan(1), result);
            Ret(result, Variant(plat::DispatchRef(c)));
        }
        return plat::S_OK;
    case 1: Ret(result, Variant(int32_t(cookies_.size()))); return plat::S_OK;
    case 2: {
        if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
        int32_t pos = args[0].deref().toInt32(-1);
        // Positions count from 0 in the order the cookies were added; one outside the range gives
        // an empty Variant.
        if (pos < 0 || size_t(pos) >= cookies_.size()) Ret(result, Variant());
        else Ret(result, Variant(cookies_[size_t(pos)].first));
        return plat::S_OK;
    }
    case 3: {
        std::vector<Variant> names;
        for (const auto& [n, c] : cookies_) names.emplace_back(n);
        Ret(result, Variant(plat::makeObject<ndxscript::ListEnumerator>(std::move(names))));
        return plat::S_OK;
    }
    default: return plat::DISP_E_MEMBERNOTFOUND;
    }
}

// ---- CRequestObject ----

CRequestObject::CRequestObject()
    : ScriptObject({"Item", "QueryString", "Form", "ServerVariables", "Cookies"}),
      query_(ndxscript::NewDictionary()),
      form_(ndxscript::NewDictionary()),
      serverVars_(ndxscript::NewDictionary()),
      cookies_(plat::makeObject<CCookieCollection>()) {}

// Server variables are stored as given, without the percent-decoding that query and form values
// get.
void CRequestObject::AddServerVariable(const std::string& name, const std::string& value) {
    ndxscript::DictionaryAdd(serverVars_.get(), name, Variant(value));
}
// Only the value is decoded; the name is used as handed over, so a caller must decode it first if
// needed.
void CRequestObject::AddQueryString(const std::string& name, const std::string& value) {
    ndxscript::DictionaryAdd(query_.get(), name, Variant(plat::net::percentDecode(value, true)));
}
void CRequestObject::AddForm(const std::string& name, const std::string& value) {
    ndxscript::DictionaryAdd(form_.get(), name, Variant(plat::net::percentDecode(value, true)));
}

// Looks in the form, the query, the cookies and then the server variables. A form or query entry
// wins even when its text is empty, while a cookie counts only with non-empty plain text, so one
// with keys is passed over.
std::string CRequestObject::Item(const std::string& name) {
    for (plat::Dispatch* d : {form_.get(), query_.get()}) {
        const Variant* v = ndxscript::DictionaryFind(d, name);
        if (v && v->type() == plat::VT_BSTR) return v->rawString();
    }
    auto c = cookies_->FindOrAdd(name);
    if (!c->GetValue().empty()) return c->GetValue();
    const Variant* v = ndxscript::DictionaryFind(serverVars_.get(), name);
    if (v && v->type() == plat::VT_BSTR) return v->rawString();
    return {};
}

plat::HResult CRequestObject::member(plat::DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) {
    if (id == 0) {
        // Request(name) can only be read, and needs exactly one name.
        if (args.size() != 1 || IsPut(kind)) return plat::DISP_E_BADPARAMCOUNT;
        Ret(result, Variant(Item(Text(args[0]))));
        return plat::S_OK;
    }
    // The numbers follow the constructor's name list, and whatever is not 1 to 3 falls to the
    // cookies. A name added to that list needs its own branch here.
    plat::Dispatch* obj = id == 1 ? query_.get() : id == 2 ? form_.get() : id == 3 ? serverVars_.get() : cookies_.get();
    // Request.Form alone gives the collection object; Request.Form("a") goes on to that object's
    // default member.
    if (args.empty() && !IsPut(kind)) {
        if (!obj) return plat::E_POINTER;
        Ret(result, Variant(plat::DispatchRef(obj)));
        return plat::S_OK;
    }
    return PassOn(obj, kind, args, result);
}

// ---- CResponseObject ----

// The first name is a placeholder so that the object has no default member.
CResponseObject::CResponseObject()
    : ScriptObject({"\x01", "Cookies", "Buffer", "End", "Clear", "Write", "Redirect"}) {}

void CResponseObject::RenderCookies(std::string& out) {
    out.clear();
    if (cookies_) cookies_->RenderSetCookie(out);
}

// Numbering starts at 1 because the placeholder takes position 0.
plat::HResult CResponseObject::member(plat::DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) {
    switch (id) {
    case 1:
        if (args.empty() && !IsPut(kind)) {
            Ret(result, Variant(plat::DispatchRef(cookies_)));
            return plat::S_OK;
        }
        return PassOn(cookies_.get(), kind, args, result);
    case 2:
        if (IsPut(kind)) {
            if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
            buffer_ = args[0].deref().toBool();
        } else {
            Ret(result, Variant(buffer_));
        }
        return plat::S_OK;
    // Only the collecting of output stops: the script runs on and later writes are dropped without
    // an error. Write "a", End, Write "b" leaves "a"; a Clear after that empties the output and
    // lets writes through again.
    case 3: writing_ = false; return plat::S_OK;
    case 4: Clear(); return plat::S_OK;
    case 5:
        if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
        if (writing_) {
            std::string text = Text(args[0]);
            // A write is taken whole or not at all, and reaching the limit exactly is allowed.
            // With a limit of 10 and 8 bytes written, 2 more fit, but 3 fail and the 8 stay.
            if (output_.size() + text.size() > limit_)
                return plat::hresultOf(0x800A0007);  // the script's "Out of memory"
            output_ += text;
        }
        return plat::S_OK;
    case 6:
        if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
        // Stores the target only; output already written stays and the script continues.
        redirect_ = NoBreaks(Text(args[0]));
        return plat::S_OK;
    default: return plat::DISP_E_MEMBERNOTFOUND;
    }
}

// ---- CServerObject ----

CServerObject::CServerObject() : ScriptObject({"\x01", "URLEncode", "CreateObject", "MapPath", "HTMLEncode"}) {}

// Encodes byte by byte: "50% off" becomes "50%25+off". The characters &, =, ; and + are encoded,
// which lets CCookie join keys and values with & and =.
std::string CServerObject::URLEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned because isalnum and the shift into the hex table need values
    // from 0 to 255.
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::string_view("!'()*-./:_~").find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A single pass over the input, so the & of an entity just written is not encoded again. Text that
// already holds entities is encoded once more: "&lt;" becomes "&amp;lt;".
std::string CServerObject::HTMLEncode(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Works on the text alone and does not look at the disk. With rootDir "/srv/www", "\a\..\b//c.asp"
// gives "/srv/www/b/c.asp". A leading slash or backslash selects rootDir, anything else
// currentDir.
std::string CServerObject::MapPath(const std::string& in) const {
    std::string p = in;
    for (char& c : p)
        if (c == '\\') c = '/';
    // One slash is removed per round until no pair is left, so "a///b" passes through "a//b" to
    // "a/b".
    size_t at;
    while ((at = p.find("//")) != std::string::npos) p.erase(at, 1);
    std::string base = !p.empty() && p[0] == '/' ? rootDir : currentDir;
    if (base.empty() || base.back() != '/') base += '/';
    // The base already ends in a slash, so the path's own leading one is dropped before joining.
    size_t lead = p.find_first_not_of('/');
    p = lead == std::string::npos ? std::string() : p.substr(lead);
    std::string joined = base + p;
    std::string out;
    bool absolute = !joined.empty() && joined[0] == '/';
    size_t pos = 0;
    while (pos <= joined.size()) {
        size_t e = joined.find('/', pos);
        std::string piece = joined.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        // After the last piece pos goes one past the size, which is what ends the loop.
        pos = e == std::string::npos ? joined.size() + 1 : e + 1;
        if (piece.empty()) continue;
        if (piece == "..") {
            size_t last = out.rfind('/');
            // Cuts off the last folder with its slash: "/srv/www/a" becomes "/srv/www". Without a
            // slash the whole text goes, and an empty path stays empty.
            out.erase(last == std::string::npos ? 0 : last);
            continue;
        }
        // A relative base must not gain a leading slash, so the first piece gets one only when the
        // joined path had it.
        if (!out.empty() || absolute) out += '/';
        out += piece;
    }
    return out;
}

plat::HResult CServerObject::member(plat::DispId id, InvokeKind, std::span<Variant> args, Variant* result) {
    // The range is checked first, so the default branch below can only be HTMLEncode, number 4.
    // All four members take exactly one argument.
    if (id < 1 || id > 4) return plat::DISP_E_MEMBERNOTFOUND;
    if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
    std::string text = Text(args[0]);
    switch (id) {
    case 1: Ret(result, Variant(URLEncode(text))); break;
    case 2: {
        plat::DispatchRef obj;
        if (Lower(text) == "scripting.dictionary") {
            obj = ndxscript::NewDictionary();
        } else if (plat::failed(plat::createInstance(text, &obj))) {
            // A class that cannot be created is no script error here: the call succeeds and
            // returns a null object, which the page can test for.
            obj = nullptr;
        }
        Ret(result, Variant(obj));
        break;
    }
    case 3: Ret(result, Variant(MapPath(text))); break;
    default: Ret(result, Variant(HTMLEncode(text))); break;
    }
    return plat::S_OK;
}

} // namespace ndxweb
