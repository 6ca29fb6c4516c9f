#include "plat/xml/sax.h"

#include "internal.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "plat/base/text.h"

namespace plat::xml {

struct SaxAccess {
    static void setAttributes(SaxAttributes& a, const xmlChar** raw, int count) {
        a.raw_ = reinterpret_cast<const void* const*>(raw);
        a.count_ = count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    static bool stopRequested(const SaxHandler& h) { return h.stopRequested_; }
    static void begin(SaxHandler& h, const void* ctxt) {
        h.stopRequested_ = false;
        h.ctxt_ = ctxt;
    }
    static void end(SaxHandler& h) { h.ctxt_ = nullptr; }
};

std::string_view SaxAttributes::localName(std::size_t i) const {
    return i < count_ ? sv(static_cast<const xmlChar*>(raw_[i * 5])) : std::string_view();
}

std::string_view SaxAttributes::prefix(std::size_t i) const {
    return i < count_ ? sv(static_cast<const xmlChar*>(raw_[i * 5 + 1])) : std::string_view();
}

std::string_view SaxAttributes::value(std::size_t i) const {
    if (i >= count_)
        return {};
    auto* b = static_cast<const char*>(raw_[i * 5 + 3]);
    auto* e = static_cast<const char*>(raw_[i * 5 + 4]);
    return b && e ? std::string_view(b, static_cast<std::size_t>(e - b)) : std::string_view();
}

std::optional<std::string_view> SaxAttributes::find(std::string_view name) const {
    for (std::size_t i = 0; i < count_; ++i)
        if (localName(i) == name)
            return value(i);
    return std::nullopt;
}

int SaxHandler::line() const {
    auto* ctxt = static_cast<const xmlParserCtxt*>(ctxt_);
    return ctxt && ctxt->input ? ctxt->input->line : 0;
}

namespace {

// Everything one parse needs; reached from the callbacks through ctxt->_private, because
// libxml2's own DTD callbacks (kept for internal entity declarations) want the parser
// context as their user data.
struct Run {
    SaxHandler* handler = nullptr;
    xmlParserCtxtPtr ctxt = nullptr;
    SaxAttributes attrs;
    bool stopped = false;
    bool haveError = false;
    SaxError error;
    // Input: a file descriptor or a memory range.
    int fd = -1;
    int readErrno = 0;
    const char* mem = nullptr;
    std::size_t memLeft = 0;
    // Bytes read ahead (first to look at the declaration), handed out before the rest.
    std::string head;
    std::size_t headPos = 0;
    // A document declared ISO-8859-1 is converted here, a large piece at a time, and
    // given to libxml2 as UTF-8: much cheaper than its own conversion.
    bool latin1 = false;
    std::string raw;
    std::string utf8;
    std::size_t utf8Pos = 0;
};

Run* runOf(void* ctx) { return static_cast<Run*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

void afterEvent(Run* r) {
    if (!r->stopped && SaxAccess::stopRequested(*r->handler)) {
        r->stopped = true;
        xmlStopParser(r->ctxt);
    }
}

void onStartDocument(void* ctx) {
    // Keeps a document for the DTD's internal entity declarations.
    xmlSAX2StartDocument(ctx);
    Run* r = runOf(ctx);
    r->handler->startDocument();
    afterEvent(r);
}

void onEndDocument(void* ctx) {
    Run* r = runOf(ctx);
    // libxml2 reports the end after a fatal error too.
    if (r->stopped || !r->ctxt->wellFormed)
        return;
    r->handler->endDocument();
    afterEvent(r);
}

void onStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*,
                    int, const xmlChar**, int nbAttributes, int, const xmlChar** attributes) {
    Run* r = runOf(ctx);
    if (r->stopped)
        return;
    SaxAccess::setAttributes(r->attrs, attributes, nbAttributes);
    r->handler->startElement(sv(localname), sv(prefix), r->attrs);
    afterEvent(r);
}

void onEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*) {
    Run* r = runOf(ctx);
    if (r->stopped)
        return;
    r->handler->endElement(sv(localname), sv(prefix));
    afterEvent(r);
}

void onCharacters(void* ctx, const xmlChar* ch, int len) {
    Run* r = runOf(ctx);
    if (r->stopped || len <= 0)
        return;
    r->handler->characters(
        std::string_view(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len)));
    afterEvent(r);
}

void onProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    Run* r = runOf(ctx);
    if (r->stopped)
        return;
    r->handler->processingInstruction(sv(target), sv(data));
    afterEvent(r);
}

void onError(void* ctx, xmlErrorPtr err) {
    // Only fatal errors end a parse; the first one is the reason reported.
    if (!err || err->level != XML_ERR_FATAL || !ctx)
        return;
    Run* r = runOf(ctx);
    if (!r || r->haveError || err->code == XML_ERR_USER_STOP)
        return;
    r->haveError = true;
    r->error.reason = detail::cleanMessage(err->message);
    r->error.line = err->line;
    r->error.column = err->int2;
}

int readRaw(Run* r, char* buffer, std::size_t len) {
    if (r->headPos < r->head.size()) {
        std::size_t n = std::min(r->head.size() - r->headPos, len);
        std::memcpy(buffer, r->head.data() + r->headPos, n);
        r->headPos += n;
        return static_cast<int>(n);
    }
    if (r->mem) {
        std::size_t n = std::min(r->memLeft, static_cast<std::size_t>(len));
        std::memcpy(buffer, r->mem, n);
        r->mem += n;
        r->memLeft -= n;
        return static_cast<int>(n);
    }
    // libxml2 asks for about 4 KB at a time: reading a large piece into the look-ahead
    // buffer and handing it out saves a system call per request.
    constexpr std::size_t kReadAhead = 256 * 1024;
    const bool direct = len >= kReadAhead;
    char* into = buffer;
    if (!direct) {
        r->head.resize(kReadAhead);
        into = r->head.data();
    }
    for (;;) {
        ssize_t n = ::read(r->fd, into, direct ? len : kReadAhead);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r->readErrno = errno;
            return -1;
        }
        if (direct)
            return static_cast<int>(n);
        r->head.resize(static_cast<std::size_t>(n));
        r->headPos = 0;
        if (n == 0)
            return 0;
        return readRaw(r, buffer, len);
    }
}

int readInput(void* ctx, char* buffer, int len) {
    Run* r = static_cast<Run*>(ctx);
    if (len <= 0)
        return 0;
    if (!r->latin1)
        return readRaw(r, buffer, static_cast<std::size_t>(len));
    if (r->utf8Pos == r->utf8.size()) {
        constexpr std::size_t kPiece = 1 << 16;
        r->raw.resize(kPiece);
        int n = readRaw(r, r->raw.data(), kPiece);
        if (n <= 0)
            return n;
        r->utf8.resize(2 * static_cast<std::size_t>(n));
        r->utf8.resize(plat::latin1ToUtf8(r->raw.data(), static_cast<std::size_t>(n), r->utf8.data()));
        r->utf8Pos = 0;
    }
    std::size_t n = std::min(r->utf8.size() - r->utf8Pos, static_cast<std::size_t>(len));
    std::memcpy(buffer, r->utf8.data() + r->utf8Pos, n);
    r->utf8Pos += n;
    return static_cast<int>(n);
}

bool asciiIequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Whether the document starts with an XML declaration naming ISO-8859-1 (no byte order
// mark, which would name another encoding).
bool declaresLatin1(std::string_view head) {
    if (head.size() < 6 || head.substr(0, 5) != "<?xml" ||
        (head[5] != ' ' && head[5] != '\t' && head[5] != '\r' && head[5] != '\n'))
        return false;
    std::size_t end = head.find("?>");
    if (end == std::string_view::npos)
        return false;
    std::string_view decl = head.substr(5, end - 5);
    std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos)
        return false;
    std::size_t i = at + 8;
    auto skipSpace = [&] {
        while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n'))
            ++i;
    };
    skipSpace();
    if (i >= decl.size() || decl[i] != '=')
        return false;
    ++i;
    skipSpace();
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return false;
    std::size_t close = decl.find(decl[i], i + 1);
    if (close == std::string_view::npos)
        return false;
    std::string_view name = decl.substr(i + 1, close - i - 1);
    for (std::string_view alias : {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "LATIN1", "ISO-LATIN-1"})
        if (asciiIequals(name, alias))
            return true;
    return false;
}

// Reads the document's first bytes (kept for the parser) and decides how it is converted.
void lookAtStart(Run* r) {
    constexpr std::size_t kLook = 512;
    std::string_view start;
    if (r->mem) {
        start = std::string_view(r->mem, std::min(r->memLeft, kLook));
    } else {
        r->head.resize(kLook);
        std::size_t got = 0;
        while (got < kLook) {
            ssize_t n = ::read(r->fd, r->head.data() + got, kLook - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                r->readErrno = errno;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        r->head.resize(got);
        start = r->head;
    }
    r->latin1 = declaresLatin1(start);
}

int closeInput(void*) { return 0; }  // the descriptor belongs to the run

xmlSAXHandler makeHandler() {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    // libxml2's own DTD handling, so that internal entity declarations work; nothing
    // external is loaded (no DTD loading, and the entity loader is blocked).
    sax.internalSubset = xmlSAX2InternalSubset;
    sax.externalSubset = xmlSAX2ExternalSubset;
    sax.isStandalone = xmlSAX2IsStandalone;
    sax.hasInternalSubset = xmlSAX2HasInternalSubset;
    sax.hasExternalSubset = xmlSAX2HasExternalSubset;
    sax.getEntity = xmlSAX2GetEntity;
    sax.getParameterEntity = xmlSAX2GetParameterEntity;
    sax.entityDecl = xmlSAX2EntityDecl;
    sax.attributeDecl = xmlSAX2AttributeDecl;
    sax.elementDecl = xmlSAX2ElementDecl;
    sax.notationDecl = xmlSAX2NotationDecl;
    sax.unparsedEntityDecl = xmlSAX2UnparsedEntityDecl;
    sax.setDocumentLocator = xmlSAX2SetDocumentLocator;
    sax.startDocument = onStartDocument;
    sax.endDocument = onEndDocument;
    sax.startElementNs = onStartElement;
    sax.endElementNs = onEndElement;
    sax.characters = onCharacters;
    sax.ignorableWhitespace = onCharacters;
    sax.cdataBlock = onCharacters;
    sax.processingInstruction = onProcessingInstruction;
    sax.serror = onError;
    return sax;
}

} // namespace

SaxResult SaxReader::parseFile(const std::string& path, SaxHandler& handler) {
    Run r;
    r.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (r.fd < 0) {
        error_ = SaxError{"cannot open " + path + ": " + std::strerror(errno), 0, 0};
        return SaxResult::Failed;
    }
    SaxResult res = run(&r, handler);
    ::close(r.fd);
    return res;
}

SaxResult SaxReader::parseMemory(const void* data, std::size_t size, SaxHandler& handler) {
    Run r;
    r.mem = static_cast<const char*>(data);
    r.memLeft = size;
    if (!r.mem)
        r.mem = "";
    return run(&r, handler);
}

SaxResult SaxReader::run(void* input, SaxHandler& handler) {
    Run& r = *static_cast<Run*>(input);
    detail::ExternalBlock block;
    error_ = SaxError{};
    r.handler = &handler;

    lookAtStart(&r);
    if (r.readErrno) {
        error_.reason = std::string("read error: ") + std::strerror(r.readErrno);
        return SaxResult::Failed;
    }

    xmlSAXHandler sax = makeHandler();
    xmlParserCtxtPtr ctxt =
        xmlCreateIOParserCtxt(&sax, nullptr, readInput, closeInput, &r, XML_CHAR_ENCODING_NONE);
    if (!ctxt) {
        error_.reason = "cannot create the XML parser";
        return SaxResult::Failed;
    }
    r.ctxt = ctxt;
    ctxt->_private = &r;
    // Entity substitution delivers predefined and internal entities as characters and
    // attribute values as written; external entities stay unloaded (blocked loader).
    // No XML_PARSE_HUGE: text arrives in pieces anyway, and without it libxml2 refuses
    // exponential entity expansion in downloaded guide files.
    // A document converted here reaches libxml2 as UTF-8: its declaration must not make
    // libxml2 convert it again.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                (r.latin1 ? XML_PARSE_IGNORE_ENC : 0));
    SaxAccess::begin(handler, ctxt);
    xmlParseDocument(ctxt);
    SaxAccess::end(handler);

    SaxResult res;
    if (r.stopped) {
        res = SaxResult::Stopped;
    } else if (ctxt->wellFormed && !r.readErrno) {
        res = SaxResult::Completed;
    } else {
        res = SaxResult::Failed;
        if (r.readErrno) {
            error_.reason = std::string("read error: ") + std::strerror(r.readErrno);
        } else if (r.haveError) {
            error_ = r.error;
        } else {
            const xmlError* e = xmlCtxtGetLastError(ctxt);
            error_.reason = e ? detail::cleanMessage(e->message) : "not well-formed";
            error_.line = e ? e->line : 0;
            error_.column = e ? e->int2 : 0;
        }
    }
    if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return res;
}

} // namespace plat::xml
