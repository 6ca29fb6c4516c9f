// Server pages: the engine host, include expansion, page-to-script conversion and one
// page run for the HTTP layer.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "asp.h"
#include "http_util.h"
#include "plat/net/url.h"

namespace ndxweb {

// Turns one server page into an HTTP answer by making it a script and running that script.
// RunAspPage drives the sequence: it checks and loads the file, creates the engine with its
// Request, Response and Server objects, fills in the request data, then calls Run. Run expands
// includes, converts the page to script text, parses it and executes it. Output, redirect and
// cookies collect in the response object, error text in errorText_. InitEngine must come before
// the directory and request setters, which do nothing without those objects, and results must be
// read before ReleaseEngine drops them.
const plat::Guid kScriptEngineClsid = *plat::Guid::parse("{B54F3741-5B07-11CF-A4B0-00AA004A55E8}");

// ---- CScriptEngine ----

CScriptEngine::~CScriptEngine() = default;

bool CScriptEngine::CreateEngine(const plat::Guid& clsid) {
    if (!(clsid == kScriptEngineClsid)) {
        errorText_ = "Failed to create script engine.";
        // A wrong class id also drops an engine left from an earlier call, so engine_ is null
        // after a failure.
        ReleaseEngine();
        return false;
    }
    engine_ = std::make_unique<ndxscript::Engine>();
    // The engine gets the budget held at this moment, which is why RunAspPage calls SetBudget
    // before InitEngine.
    engine_->setBudget(budget_);
    parsed_ = false;
    return true;
}

// The base knows no objects, so AddNamedItem fails for any name looked up here; CAspParser has its
// own version for its three names.
plat::DispatchRef CScriptEngine::GetItemInfo(const std::string&) { return nullptr; }

bool CScriptEngine::AddNamedItem(const std::string& name, uint32_t flags) {
    if (!engine_) return false;
    plat::DispatchRef obj = GetItemInfo(name);
    if (!obj) {
        if (log_) log_("Script engine asked for an unknown object named \"" + name + "\"");
        errorText_ = "The script engine asked for information\nfor an unknown object named \"" + name + "\".";
        scriptFailed_ = true;
        return false;
    }
    engine_->addNamedItem(name, std::move(obj), (flags & ItemGlobalMembers) != 0);
    return true;
}

// Builds the message from the parts that are present and marks the run as failed. The line number
// comes from the engine, which sees the generated script, so it counts lines there and not in the
// page file.
void CScriptEngine::OnScriptError(const ndxscript::ScriptError& e) {
    errorText_ = "Script error detected at line " + std::to_string(e.line) + ".";
    if (!e.sourceLine.empty()) errorText_ += "\nSource line: " + e.sourceLine;
    if (!e.description.empty()) errorText_ += "\nDescription: " + e.description;
    scriptFailed_ = true;
}

bool CScriptEngine::ParseScriptText(const std::string& code) {
    if (!engine_) return false;
    ndxscript::ScriptError err;
    if (!engine_->parse(code, &err)) {
        OnScriptError(err);
        return false;
    }
    parsed_ = true;
    return true;
}

bool CScriptEngine::Execute() {
    if (!engine_) return false;
    // Clearing the flag first makes only errors of this execution count. A failed parse is still
    // caught, because parsed_ was not set.
    scriptFailed_ = false;
    if (!parsed_) return false;
    ndxscript::ScriptError err;
    if (!engine_->execute(&err)) OnScriptError(err);
    // The result comes from the flag, not from execute's return value, so an error recorded during
    // the run by another route counts too.
    return !scriptFailed_;
}

// Ends the script but keeps the engine object; ReleaseEngine also destroys it. Both accept a
// missing engine, so repeated calls do no harm.
void CScriptEngine::CloseEngine() {
    if (engine_) engine_->close();
    parsed_ = false;
}

void CScriptEngine::ReleaseEngine() {
    CloseEngine();
    engine_.reset();
}

// ---- CAspParser ----

CAspParser::~CAspParser() { CAspParser::ReleaseEngine(); }

// Reads the file as raw bytes, so line ends reach TextToScript unchanged. Fails on a missing file,
// a directory, a size above kMaxPageSize or a short read; an empty file succeeds with empty text.
bool CAspParser::LoadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::error_code ec;
    // Opening a directory as a stream can succeed on Linux, so it needs its own test.
    if (std::filesystem::is_directory(path, ec)) return false;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPageSize) return false;
    text.assign(size_t(size), '\0');
    if (size && !in.read(text.data(), std::streamsize(size))) return false;
    text.resize(size_t(in.gcount()));
    // The text ends at the first zero byte: "ab", a zero and "cd" load as "ab".
    if (size_t z = text.find('\0'); z != std::string::npos) text.resize(z);
    return true;
}

// The three objects must exist before AddNamedItem is called, since it fetches them through
// GetItemInfo and a null one counts as unknown.
bool CAspParser::InitEngine() {
    if (!CreateEngine(kScriptEngineClsid)) return false;
    request_ = plat::makeObject<CRequestObject>();
    response_ = plat::makeObject<CResponseObject>();
    // Page output is limited by the same budget that the engine runs under.
    response_->SetLimit(Budget().text);
    server_ = plat::makeObject<CServerObject>();
    if (!AddNamedItem("Response", ItemVisible | ItemPersistent) ||
        !AddNamedItem("Request", ItemVisible | ItemGlobalMembers | ItemPersistent) ||
        !AddNamedItem("Server", ItemVisible | ItemPersistent))
        return false;
    response_->SetCookies(request_->CookiesRef());
    return true;
}

plat::DispatchRef CAspParser::GetItemInfo(const std::string& name) {
    std::string l = name;
    // Names match in any letter case. The cast keeps tolower defined for bytes above 127.
    for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (l == "response") return response_;
    if (l == "request") return request_;
    if (l == "server") return server_;
    return nullptr;
}

// Removes trailing slashes but keeps a lone one: "/srv/www//" becomes "/srv/www" and "/" stays
// "/".
static std::string TrimSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

void CAspParser::SetCurrentDir(const std::string& folder) {
    if (server_) server_->currentDir = TrimSlashes(folder);
}
void CAspParser::SetRootDir(const std::string& folder) {
    if (server_) server_->rootDir = TrimSlashes(folder);
}

// Passes each name and value on exactly as written, without decoding. Only the first '=' divides a
// piece and pieces without one are skipped: "a=1&b&c=x=y" gives a with "1" and c with "x=y".
static void SplitPairs(const std::string& text, const std::function<void(const std::string&, const std::string&)>& add) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t amp = text.find('&', pos);
        std::string piece = text.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        // One past the end is what stops the loop, because pos equal to the size still allows a
        // last, empty piece.
        pos = amp == std::string::npos ? text.size() + 1 : amp + 1;
        size_t eq = piece.find('=');
        if (piece.empty() || eq == std::string::npos) continue;
        add(piece.substr(0, eq), piece.substr(eq + 1));
    }
}

void CAspParser::ParseQueryString(const std::string& text) {
    if (request_) SplitPairs(text, [this](const std::string& n, const std::string& v) { request_->AddQueryString(n, v); });
}
void CAspParser::ParseForm(const std::string& text) {
    if (request_) SplitPairs(text, [this](const std::string& n, const std::string& v) { request_->AddForm(n, v); });
}

// Holds one cookie in work until the next name shows that its attributes are complete. For "a=1;
// $Path=/; b=2", a is collected with attribute Path when b is reached, and b after the loop. Names
// are trimmed, values are not, and pieces with an empty name or value are skipped.
void CAspParser::ParseCookies(const std::string& text) {
    if (!request_) return;
    CCookieCollection& coll = request_->Cookies();
    auto work = plat::makeObject<CCookie>();
    bool pending = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t semi = text.find(';', pos);
        std::string piece = text.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
        pos = semi == std::string::npos ? text.size() + 1 : semi + 1;
        size_t eq = piece.find('=');
        if (eq == std::string::npos) continue;
        std::string name = piece.substr(0, eq);
        std::string value = piece.substr(eq + 1);
        size_t b = name.find_first_not_of(" \t\r\n");
        size_t e = name.find_last_not_of(" \t\r\n");
        name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
        if (name.empty() || value.empty()) continue;
        std::string lower = name;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "$version") continue;
        if (name[0] == '$') {
            // An attribute with no cookie before it ends the parse, and the rest of the header is
            // ignored. $Version is exempt, as it was skipped above.
            if (!pending) return;
            // Strips the leading '$' signs, so "$Path" is added as "Path"; a name made only of
            // them becomes empty.
            work->AddAttribute(name.substr(name.find_first_not_of('$') == std::string::npos ? name.size() : name.find_first_not_of('$')), value);
            continue;
        }
        if (pending) coll.AddCopy(work->GetName(), *work);
        work->Empty();
        // Names and values arrive URL-encoded, as pages send them.
        work->SetName(plat::net::percentDecode(name, true));
        work->ParseValue(value);
        pending = true;
    }
    // The last cookie has no following name to trigger its copy, so it is added here.
    if (!work->GetName().empty()) coll.AddCopy(work->GetName(), *work);
}

bool CAspParser::ExpandIncludes(const std::string& source, std::string& page) {
    // The load count spans the whole page with all nested levels, so it is reset here and not in
    // Expand.
    loads_ = 0;
    return Expand(source, page, 0);
}

// Replaces include comments with the files they name, each expanded by recursion before it is
// inserted. Returns false with errorText_ set when an include cannot be used. A file that includes
// itself ends this way at the depth limit.
bool CAspParser::Expand(const std::string& source, std::string& page, int depth) {
    page = source;
    size_t pos = 0;
    const std::string folder = server_ ? server_->currentDir : std::string();
    const std::string root = server_ ? server_->rootDir : std::string();
    for (;;) {
        size_t open = page.find("<!--", pos);
        if (open == std::string::npos) return true;
        size_t close = page.find("-->", open);
        // An unclosed comment is not an error; the rest of the page stays as it is.
        if (close == std::string::npos) return true;
        std::string directive = page.substr(open, close + 3 - open);
        std::string lower = directive;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("#include") == std::string::npos) {
            pos = close;
            continue;
        }
        std::string name;
        size_t q1 = directive.find('"');
        size_t q2 = q1 == std::string::npos ? q1 : directive.find('"', q1 + 1);
        if (q2 != std::string::npos) name = directive.substr(q1 + 1, q2 - q1 - 1);
        // Only the first quoted string counts, and it is relative to the requested page's folder
        // even in nested files, since currentDir does not change during expansion. Without quotes
        // the path names the folder itself, which LoadFile refuses.
        const std::string path = folder + "/" + name;
        std::string included;
        std::error_code ec;
        auto canon = std::filesystem::weakly_canonical(path, ec);
        auto canonRoot = std::filesystem::weakly_canonical(root.empty() ? "/" : root, ec);
        // The order matters: the limits and the root check must pass before the file is opened.
        bool ok = !ec && depth < kMaxIncludeDepth && ++loads_ <= kMaxIncludeLoads && IsInsideRoot(canonRoot.string(), canon.string()) &&
                  LoadFile(canon.string(), included);
        std::string expanded;
        ok = ok && Expand(included, expanded, depth + 1);
        if (ok && page.size() - directive.size() + expanded.size() > kMaxPageSize) ok = false;
        if (!ok) {
            // Nested levels keep the path reported first, but depth 0 writes its own, so the final
            // message names the include written in the page itself.
            if (errorText_.rfind("Couldn't load file: ", 0) != 0 || depth == 0)
                errorText_ = "Couldn't load file: " + path;
            return false;
        }
        // Every occurrence of the same directive gets the text loaded once.
        std::string out = page.substr(0, open);
        size_t at = open;
        for (;;) {
            size_t next = page.find(directive, at);
            if (next == std::string::npos) break;
            out.append(page, at, next - at);
            out += expanded;
            at = next + directive.size();
            // The earlier size test allowed for one copy only; a repeated directive adds the text
            // again, so the limit is tested after each.
            if (out.size() > kMaxPageSize) {
                errorText_ = "Couldn't load file: " + path;
                return false;
            }
        }
        out.append(page, at, std::string::npos);
        page = std::move(out);
        // Continues behind the inserted text, which is already expanded and must not be scanned
        // again.
        pos = open + expanded.size();
    }
}

// Writes one Response.Write statement per line, because a script string cannot span lines. Quotes
// are doubled and the line end becomes a constant: a"b, CRLF, c gives Response.Write "a""b" &
// vbCrLf and then Response.Write "c". A final newline adds no empty statement.
std::string CAspParser::TextToScript(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            std::string line = text.substr(pos);
            std::string q;
            for (char c : line) q += c == '"' ? std::string("\"\"") : std::string(1, c);
            out += "Response.Write \"" + q + "\"\r\n";
            break;
        }
        // Testing nl > pos first keeps the look back within the current line, and within the text
        // when it starts with a newline.
        bool crlf = nl > pos && text[nl - 1] == '\r';
        std::string line = text.substr(pos, nl - pos - (crlf ? 1 : 0));
        std::string q;
        for (char c : line) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        const char* tail = crlf ? " & vbCrLf" : " & vbLf";
        out += "Response.Write \"" + q + "\"" + tail + "\r\n";
        pos = nl + 1;
    }
    return out;
}

// Alternates between literal text and code blocks. "Hi <%= x %>!" becomes a write of "Hi ", a
// write of the expression x and a write of "!". A block without its closing mark returns false,
// with script only partly filled.
bool CAspParser::ConvertPage(const std::string& pageIn, std::string& script) {
    script.clear();
    std::string page = pageIn;
    while (!page.empty()) {
        size_t open = page.find("<%");
        if (open == std::string::npos) {
            script += TextToScript(page);
            return true;
        }
        script += TextToScript(page.substr(0, open));
        // Searching behind the opening mark keeps "<%>" from closing itself with its own percent
        // sign.
        size_t close = page.find("%>", open + 2);
        if (close == std::string::npos) return false;
        std::string block = page.substr(open + 2, close - open - 2);
        // Leading blanks go first, so "<% = x %>" also counts as an expression.
        size_t b = block.find_first_not_of(" \t\r\n");
        block = b == std::string::npos ? std::string() : block.substr(b);
        if (!block.empty() && block[0] == '=') script += "Response.Write " + block.substr(1);
        else script += block;
        // The line end keeps the next generated statement off the block's last line.
        script += "\r\n";
        page = page.substr(close + 2);
    }
    return true;
}

bool CAspParser::Run(const std::string& pageText) {
    std::string expanded, script;
    bool ok = ExpandIncludes(pageText, expanded) && ConvertPage(expanded, script);
    if (ok) {
        if (response_) response_->Clear();
        ok = ParseScriptText(script);
    }
    // Called even when an earlier step failed; with nothing parsed it returns false and leaves the
    // error text alone.
    bool ran = Execute();
    // Closes the engine only: response_ lives on, so output, redirect and cookies can still be
    // read.
    CloseEngine();
    return ok && ran;
}

bool CAspParser::GetResponseText(std::string& out) const {
    out = response_ ? response_->GetOutput() : std::string();
    return !out.empty();
}

bool CAspParser::GetRedirectUrl(std::string& out) const {
    out = response_ ? response_->GetRedirect() : std::string();
    return !out.empty();
}

void CAspParser::RenderCookies(std::string& out) {
    out.clear();
    if (response_) response_->RenderCookies(out);
}

// Drops the parser's own references, then lets the base close and destroy the engine, which
// received its own in AddNamedItem. The getters return empty results afterwards.
void CAspParser::ReleaseEngine() {
    request_ = nullptr;
    response_ = nullptr;
    server_ = nullptr;
    CScriptEngine::ReleaseEngine();
}

// ---- one page request ----

namespace {
// The Cookie header without the named cookies and the $-attributes that follow them.
std::string WithoutCookies(const std::string& header, const std::vector<std::string>& names) {
    if (names.empty()) return header;
    std::string out;
    // Carries the decision for a cookie over to the '$' pieces behind it: with sid hidden, "sid=1;
    // $Path=/; b=2" leaves " b=2".
    bool dropping = false;
    size_t pos = 0;
    while (pos <= header.size()) {
        size_t semi = header.find(';', pos);
        std::string piece = header.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
        pos = semi == std::string::npos ? header.size() + 1 : semi + 1;
        std::string name = piece.substr(0, piece.find('='));
        size_t b = name.find_first_not_of(" \t\r\n");
        size_t e = name.find_last_not_of(" \t\r\n");
        name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
        if (!name.empty() && name[0] != '$')
            dropping = std::find(names.begin(), names.end(), name) != names.end();
        if (dropping) continue;
        if (!out.empty()) out += ';';
        out += piece;
    }
    return out;
}
} // namespace

AspAnswer RunAspPage(const AspRequest& req, const CScriptEngine::LogFn& log, ndxscript::Budget budget) {
    AspAnswer a;
    if (log) log("Executing ASP file: " + req.file);
    std::error_code ec;
    // Resolves links and ".." first, so that the root check and the load below both use the real
    // path.
    auto canon = std::filesystem::weakly_canonical(req.file, ec);
    if (ec || !IsInsideRoot(req.documentRoot, canon.string())) {
        a.status = 403;
        return a;
    }
    std::string page;
    if (!CAspParser::LoadFile(canon.string(), page)) {
        a.status = 404;
        return a;
    }
    CAspParser asp;
    asp.SetLog(log);
    asp.SetBudget(budget);
    if (!asp.InitEngine()) {
        asp.ReleaseEngine();
        a.status = 400;
        return a;
    }
    const std::string file = canon.string();
    if (size_t slash = file.rfind('/'); slash != std::string::npos) asp.SetCurrentDir(file.substr(0, slash));
    asp.SetRootDir(req.documentRoot);
    for (const auto& [n, v] : req.serverVariables) asp.Request()->AddServerVariable(n, v);
    asp.ParseQueryString(req.query);
    asp.ParseForm(req.form);
    if (req.cookie) asp.ParseCookies(WithoutCookies(*req.cookie, req.hiddenCookies));
    // A failed run leaves the status untouched and sends the error text as the body.
    bool ran = asp.Run(page);
    if (ran) {
        asp.GetResponseText(a.body);
        a.contentType = "text/html";
    } else {
        asp.GetErrorText(a.body);
        // Shown as text so that page source inside the message is never interpreted.
        a.contentType = "text/plain; charset=UTF-8";
        if (log && !a.body.empty()) log(a.body);
    }
    // Tested after failed runs too: a redirect replaces both page output and error text.
    if (asp.GetRedirectUrl(a.location)) {
        a.status = 302;
        a.body.clear();
        a.contentType.clear();
    } else {
        std::string lines;
        asp.RenderCookies(lines);
        size_t pos = 0;
        while (pos < lines.size()) {
            size_t e = lines.find("\r\n", pos);
            // Without a further line end e is npos, and the length is still large enough for
            // substr to take the rest.
            std::string line = lines.substr(pos, e - pos);
            pos = e == std::string::npos ? lines.size() : e + 2;
            constexpr std::string_view head = "Set-Cookie: ";
            if (line.rfind(head, 0) != 0) continue;
            std::string value = line.substr(head.size());
            const std::string name = value.substr(0, value.find('='));
            // Hidden cookies are filtered in both directions: kept from the page above, and here
            // not passed on when the page sets one by that name.
            if (std::find(req.hiddenCookies.begin(), req.hiddenCookies.end(), name) == req.hiddenCookies.end())
                a.setCookies.push_back(std::move(value));
        }
    }
    asp.ReleaseEngine();
    return a;
}

} // namespace ndxweb
