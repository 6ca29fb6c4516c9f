#pragma once
// Server pages: the page is loaded, its includes expanded, turned into one script and run
// with the Request, Response and Server objects; cookies travel both ways through one
// collection.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plat/base/guid.h"
#include "script/script.h"

namespace ndxweb {

// ---- cookies ----

class CCookie : public ndxscript::ScriptObject {
public:
    CCookie();
    bool SetName(const std::string& text);
    bool SetValue(const std::string& text);
    bool AddValue(const std::string& key, const std::string& text);
    bool AddAttribute(const std::string& name, const std::string& text);
    void SetVersion(int number);
    void SetMaxAge(int seconds);
    void SetExpires(int year, int month, int day, int weekday0, int hour, int minute, int second);
    void ParseValue(const std::string& text);
    bool IsEmpty() const;
    // The header text; false when the cookie has no name or the text needs size or more.
    bool Render(std::string& out, size_t size = 2048) const;
    void Empty();
    void Copy(const CCookie& other);
    const std::string& GetName() const { return name_; }
    const std::string& GetValue() const { return value_; }
    bool HasKeys() const { return !subValues_.empty(); }
    const std::string* Attribute(const std::string& name) const;
    const std::string* SubValue(const std::string& key) const;

protected:
    plat::HResult member(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override;

private:
    using Table = std::vector<std::pair<std::string, std::string>>;
    static void Set(Table& t, const std::string& k, const std::string& v);
    std::string name_, value_;
    Table subValues_, attributes_;
};

class CCookieCollection : public ndxscript::ScriptObject {
public:
    CCookieCollection();
    plat::Ref<CCookie> Find(const std::string& name) const;
    plat::Ref<CCookie> FindOrAdd(const std::string& name);
    void SetCookie(const std::string& name, const std::string& text);
    void AddCopy(const std::string& name, const CCookie& cookie);
    // "Set-Cookie: ..." lines, each ending in CR LF.
    void RenderSetCookie(std::string& out);
    size_t Count() const { return cookies_.size(); }

protected:
    plat::HResult member(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override;

private:
    std::vector<std::pair<std::string, plat::Ref<CCookie>>> cookies_;
};

// ---- the three page objects ----

class CRequestObject : public ndxscript::ScriptObject {
public:
    CRequestObject();
    void AddServerVariable(const std::string& name, const std::string& value);
    // Values are percent-decoded once; a repeated name keeps its first value.
    void AddQueryString(const std::string& name, const std::string& value);
    void AddForm(const std::string& name, const std::string& value);
    CCookieCollection& Cookies() { return *cookies_; }
    plat::Ref<CCookieCollection> CookiesRef() const { return cookies_; }
    std::string Item(const std::string& name);

protected:
    plat::HResult member(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override;

private:
    plat::DispatchRef query_, form_, serverVars_;
    plat::Ref<CCookieCollection> cookies_;
};

class CResponseObject : public ndxscript::ScriptObject {
public:
    CResponseObject();
    void SetCookies(plat::Ref<CCookieCollection> c) { cookies_ = std::move(c); }
    // The most the page may write; a write past it is an "Out of memory" script error.
    void SetLimit(size_t bytes) { limit_ = bytes; }
    std::string GetOutput() const { return output_; }
    std::string GetRedirect() const { return redirect_; }
    void RenderCookies(std::string& out);
    void Clear() {
        writing_ = true;
        output_.clear();
    }

protected:
    plat::HResult member(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override;

private:
    std::string output_, redirect_;
    bool writing_ = true, buffer_ = true;
    size_t limit_ = ndxscript::kMaxText;
    plat::Ref<CCookieCollection> cookies_;
};

class CServerObject : public ndxscript::ScriptObject {
public:
    CServerObject();
    std::string rootDir, currentDir;
    static std::string URLEncode(const std::string& text);
    static std::string HTMLEncode(const std::string& text);
    std::string MapPath(const std::string& path) const;

protected:
    plat::HResult member(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override;
};

// ---- the engine host ----

// The script engine's class id.
extern const plat::Guid kScriptEngineClsid;

enum ScriptItemFlags : uint32_t { ItemVisible = 2, ItemGlobalMembers = 8, ItemPersistent = 0x40 };

class CScriptEngine {
public:
    using LogFn = std::function<void(const std::string&)>;
    virtual ~CScriptEngine();
    bool CreateEngine(const plat::Guid& clsid);
    bool AddNamedItem(const std::string& name, uint32_t flags);
    bool ParseScriptText(const std::string& code);
    bool Execute();
    void CloseEngine();
    virtual void ReleaseEngine();
    void GetErrorText(std::string& out) const { out = errorText_; }
    void SetLog(LogFn log) { log_ = std::move(log); }
    void SetBudget(ndxscript::Budget b) { budget_ = b; }
    const ndxscript::Budget& Budget() const { return budget_; }

protected:
    // The object behind a named item; null for a name the host does not know.
    virtual plat::DispatchRef GetItemInfo(const std::string& name);
    void OnScriptError(const ndxscript::ScriptError& e);
    std::string errorText_;
    bool scriptFailed_ = false;
    LogFn log_;

private:
    std::unique_ptr<ndxscript::Engine> engine_;
    bool parsed_ = false;
    ndxscript::Budget budget_;
};

class CAspParser : public CScriptEngine {
public:
    // Includes nest at most this deep, and an expanded page stays below this size.
    static constexpr int kMaxIncludeDepth = 16;
    static constexpr size_t kMaxPageSize = 4 * 1024 * 1024;
    // Loads per page, so that a file including itself twice cannot fan out.
    static constexpr int kMaxIncludeLoads = 1024;

    ~CAspParser() override;
    static bool LoadFile(const std::string& path, std::string& text);
    bool InitEngine();
    void SetCurrentDir(const std::string& folder);
    void SetRootDir(const std::string& folder);
    void ParseQueryString(const std::string& text);
    void ParseForm(const std::string& text);
    void ParseCookies(const std::string& text);
    bool Run(const std::string& page);
    bool GetResponseText(std::string& out) const;
    bool GetRedirectUrl(std::string& out) const;
    void RenderCookies(std::string& out);
    void ReleaseEngine() override;

    bool ExpandIncludes(const std::string& source, std::string& page);
    static bool ConvertPage(const std::string& page, std::string& script);
    static std::string TextToScript(const std::string& text);

    CRequestObject* Request() { return request_.get(); }
    CResponseObject* Response() { return response_.get(); }
    CServerObject* Server() { return server_.get(); }

protected:
    plat::DispatchRef GetItemInfo(const std::string& name) override;

private:
    bool Expand(const std::string& source, std::string& page, int depth);
    int loads_ = 0;
    plat::Ref<CRequestObject> request_;
    plat::Ref<CResponseObject> response_;
    plat::Ref<CServerObject> server_;
};

// One page request as the HTTP layer hands it over, and the answer it gets back.
struct AspRequest {
    std::string file;          // the page, a path inside documentRoot
    std::string documentRoot;  // canonical folder
    std::string query;         // still encoded
    std::string form;          // still encoded (form-urlencoded bodies only)
    const std::string* cookie = nullptr;
    // Cookies of the server's own (the login session): the page neither sees them nor
    // sends them back, which would strip their HttpOnly and SameSite attributes.
    std::vector<std::string> hiddenCookies;
    std::vector<std::pair<std::string, std::string>> serverVariables;
};
struct AspAnswer {
    int status = 200;  // 200, 302, 403, 404 or 400 (engine could not start)
    std::string contentType;
    std::string body;
    std::string location;
    std::vector<std::string> setCookies;  // header values
};
AspAnswer RunAspPage(const AspRequest& req, const CScriptEngine::LogFn& log = {},
                     ndxscript::Budget budget = {std::chrono::milliseconds(10000), 20'000'000});

} // namespace ndxweb
