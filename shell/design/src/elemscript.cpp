/*
 * Runs small scripts that restyle design elements. RunElementScript cuts a script at ";" and takes
 * the statements in order: "run(word)" posts a command, "element.setdata()" refreshes an element
 * from the record, and "element.property=value" goes to ApplyElementProperty. That function
 * chooses a group by the property's prefix and writes directly into the element's style fields.
 * Logging, command lookup and picture loading go through callbacks in CElementScriptHost, each
 * tested before it is called, so a host may leave some unset.
 */
#include "design/elemscript.h"

#include <stdexcept>
#include <vector>

#include "design/records.h"
#include "plat/base/text.h"
#include "plat/ui/window.h"

namespace {

// substr clamps to the length of s, so a text shorter than the prefix compares unequal instead of
// throwing.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

int Number(std::string_view v) { return static_cast<int>(plat::leadingInt(v)); }

// "r,g,b": red at the start, green after the first comma, blue after the last, each taken
// modulo 256; a value without a comma leaves the colour alone.
void SetColor(std::string_view v, plat::Color& out) {
    const size_t first = v.find(',');
    if (first == std::string_view::npos) return;
    // With a single comma both searches find the same one, so "10,20" gives red 10 and uses 20 for
    // green and blue.
    const size_t last = v.rfind(',');
    const auto c = [](std::string_view s) { return static_cast<uint8_t>(plat::leadingInt(s) & 0xFF); };
    out = plat::rgb(c(v), c(v.substr(first + 1)), c(v.substr(last + 1)));
}

void Log(const CElementScriptHost& host, const std::string& line) {
    if (host.log) host.log(line);
}

// Names and values are compared case-sensitively. An unknown alignment word falls back to 0, while
// an unknown sub-property changes nothing and returns false.
bool ApplyText(_CTextStyle& t, std::string_view sub, std::string_view value) {
    if (sub == "size") t.m_nSize = Number(value);
    else if (sub == "font") t.m_sFont = std::string(value);
    else if (sub == "align") t.m_nAlign = value == "center" ? 1 : value == "right" ? 2 : 0;
    else if (sub == "valign") t.m_nVAlign = value == "middle" ? 1 : value == "bottom" ? 2 : 0;
    else if (sub == "color") SetColor(value, t.m_clrText);
    else if (sub == "shadow") t.m_bShadow = Number(value) != 0;
    else if (sub == "bold") t.m_bBold = Number(value) != 0;
    else if (sub == "italic") t.m_bItalic = Number(value) != 0;
    else return false;
    return true;
}

// The fill picture of a script: relative to the folder of the design file that defined
// the view; "@name" is a design picture ("~" the design's folder).
void SetFillImage(_CBasicPanelStyle& el, std::string_view value, const _CViewPanel* view,
                  const CElementScriptHost& host) {
    std::string folder = view ? view->m_sSourceFile : std::string();
    // Both separators are accepted, so "skins/main.xml" gives the folder "skins"; a source name
    // without a separator gives an empty folder, and join then returns the name alone.
    const size_t cut = folder.find_last_of("/\\");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    const auto join = [&](std::string_view name) { return folder.empty() ? std::string(name) : folder + "/" + std::string(name); };
    std::string path;
    if (!value.empty() && value[0] == '@') {
        const std::string rest(value.substr(1));
        if (rest.find('~') != std::string::npos)
            path = plat::replaceAll(rest, "~", host.designFolder ? host.designFolder() : std::string());
        else
            path = join(rest);
        // For a view defined in "skins/main.xml", "@back" becomes "skins/back.jpg".
        if (path.find('.') == std::string::npos) path += ".jpg";
        if (host.addKnownImage) host.addKnownImage(path);
    } else {
        path = join(value);
    }
    el.m_sImagePath = path;
    // The old picture and its scaled copies are dropped before loading, so a failed load leaves
    // the element without a picture rather than with one that no longer matches m_sImagePath.
    el.m_pImage.reset();
    el.m_scaledFill.clear();
    if (!path.empty()) {
        if (host.loadImage)
            if (std::unique_ptr<plat::Image> pic = host.loadImage(path)) el.m_pImage.reset(pic.release(), true);
        if (el.m_pWnd && el.m_pWnd->exists()) el.m_pWnd->invalidate();
    }
}

}  // namespace

// Returns false for a property it does not know, but true for a known property whose value was not
// recognised, such as an unknown fill type, which leaves the field as it was. Throws
// std::invalid_argument when a numbered text does not exist.
bool ApplyElementProperty(_CBasicPanelStyle& el, std::string_view property, std::string_view value,
                          const _CViewPanel* view, const CElementScriptHost& host) {
    if (StartsWith(property, "fillshape")) {
        // Skips the nine letters of the prefix and one separator; the other groups cut their
        // sub-property the same way with their own lengths.
        const std::string_view sub = property.size() > 10 ? property.substr(10) : std::string_view();
        if (sub == "type") {
            if (value == "rect") el.m_nRoundRect = 0;
            else if (value == "roundrect") el.m_nRoundRect = 1;
        } else if (sub == "xoff" || sub == "yoff") {
            _CColorRef& c = sub == "xoff" ? el.m_xCorner : el.m_yCorner;
            // The offset is stored as text, so it can be an expression that _CColorRef::Evaluate
            // works out later against a rectangle.
            c.SetText(value);
        } else {
            return false;
        }
        return true;
    }
    if (StartsWith(property, "filltype")) {
        const std::string_view sub = property.size() > 9 ? property.substr(9) : std::string_view();
        if (sub == "type") {
            // The position in this table is the stored fill type, for example 3 for "image", so
            // the order must not change.
            static constexpr std::string_view kTypes[] = {"solid", "gradient", "transparent", "image", "hatch"};
            for (int i = 0; i < 5; ++i)
                if (value == kTypes[i]) el.m_nFillType = i;
        } else if (sub == "color" || sub == "colorstart") {
            SetColor(value, el.m_clrStart);
        } else if (sub == "colorend") {
            SetColor(value, el.m_clrEnd);
        } else if (sub == "alpha") {
            el.m_nAlpha = Number(value);
        } else if (sub == "hatchtype") {
            el.m_nHatchType = Number(value);
        } else if (sub == "direction") {
            el.m_nDirection = value == "ver" ? 0 : 1;
        } else if (sub == "imagename") {
            SetFillImage(el, value, view, host);
        } else {
            return false;
        }
        return true;
    }
    if (StartsWith(property, "border")) {
        const std::string_view sub = property.size() > 7 ? property.substr(7) : std::string_view();
        if (sub == "width") el.m_nBorderSize = Number(value);
        else if (sub == "color") SetColor(value, el.m_clrBorder);
        else return false;
        return true;
    }
    if (StartsWith(property, "text")) {
        // "text.x" is the element's own text style, "textN.x" its N-th text; the
        // sub-property starts after one digit and the ".".
        const bool digit = property.size() > 4 && property[4] >= '0' && property[4] <= '9';
        const int n = digit ? Number(property.substr(4)) : 0;
        const size_t from = digit ? 6 : 5;
        const std::string_view sub = property.size() > from ? property.substr(from) : std::string_view();
        _CTextStyle* t = &el.m_textStyle;
        // Text numbers count from 1: "text2.size" changes m_texts[1]. Both "text.size" and
        // "text0.size" stay with the element's own style.
        if (n > 0) {
            if (static_cast<size_t>(n) > el.m_texts.size())
                throw std::invalid_argument("text " + std::to_string(n) + " beyond the element's " +
                                            std::to_string(el.m_texts.size()) + " texts");
            t = &el.m_texts[static_cast<size_t>(n) - 1];
        }
        return ApplyText(*t, sub, value);
    }
    return false;
}

// A null view makes element statements do nothing, while "run(...)" still works; a null record
// disables only "setdata()".
void RunElementScript(_CViewPanel* view, std::string_view script, int index, _CDataRec* rec,
                      const CElementScriptHost& host) {
    const std::string text = plat::trim(script);
    if (text.empty()) return;
    std::vector<std::string> statements;
    // After a closing ";" start equals the text's size; that is still a valid position for substr,
    // gives an empty piece and ends the loop.
    for (size_t start = 0; start <= text.size();) {
        const size_t semi = text.find(';', start);
        const std::string piece = plat::trim(std::string_view(text).substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (!piece.empty()) statements.push_back(piece);
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    for (const std::string& s : statements) {
        if (s.size() >= 4 && plat::iequals(std::string_view(s).substr(0, 4), "run(")) {
            // The statement begins with "run(", so a ")" can be found no earlier than position 4
            // and close - 4 cannot wrap around.
            const size_t close = s.find(')');
            if (close == std::string::npos) continue;
            const std::string word = s.substr(4, close - 4);
            // An id of 0 stands for an unknown word, and nothing is posted for it.
            const int id = host.lookupCommand ? host.lookupCommand(word) : 0;
            if (id != 0 && host.postCommand) host.postCommand(id, index);
            continue;
        }
        // The first "=" splits the statement, so a value may itself contain "=". Without one, eq
        // is npos and the whole statement becomes the left side.
        const size_t eq = s.find('=');
        const std::string left = plat::trim(std::string_view(s).substr(0, eq));
        const bool hasValue = eq != std::string::npos;
        const std::string value = hasValue ? plat::trim(std::string_view(s).substr(eq + 1)) : std::string();
        const size_t dot = left.find('.');
        if (dot == std::string::npos) continue;
        if (dot == 0) {
            Log(host, "Element script: statement without an element skipped: " + s);
            continue;
        }
        _CBasicPanelStyle* el = view ? view->FindPanel(std::string_view(left).substr(0, dot)) : nullptr;
        if (!el) continue;
        const std::string_view property = std::string_view(left).substr(dot + 1);
        // Must come before the check for a value, since this call is written without "=".
        if (StartsWith(property, "setdata()")) {
            if (rec) el->Refresh(rec, 0);
            continue;
        }
        // Ends the whole script, not just this statement: whatever follows a property without "="
        // is not run.
        if (!hasValue) return;
        // Catching inside the loop limits a bad text number to its own statement; the next ones
        // still run.
        try {
            ApplyElementProperty(*el, property, value, view, host);
        } catch (const std::invalid_argument& e) {
            Log(host, "Element script: statement skipped (" + std::string(e.what()) + "): " + s);
        }
    }
}
