/*
 * Fills a template's [%...%] references from a data record, then drops the {...} blocks whose
 * references came out blank. References are wrapped in ^s and ^e before the record formats the
 * text, because afterwards nothing else tells a substituted value from the template's own wording.
 * The block pass reads those marks and strips them.
 */
#include "design/templates.h"

#include "design/datarec.h"
#include "plat/base/text.h"

void MarkTemplateVariables(std::string& text) {
    text = plat::replaceAll(plat::replaceAll(text, "[%", "^s[%"), "%]", "%]^e");
}

void ResolveOptionalBlocks(std::string& text) {
    // mask matches plain character for character but has the template's own wording blanked.
    // "{Year: ^s1999^e}" leaves just 1999 between the mask's braces, so the block stays as "Year:
    // 1999"; with "^s^e" it goes.
    std::string plain, mask;
    plain.reserve(text.size());
    mask.reserve(text.size());
    int depth = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '^' && i + 1 < text.size()) {
            // A replaced value reads ^s value ^e; a reference left alone keeps its marks as
            // ordinary characters.
            if (text[i + 1] == 's' && text.compare(i + 2, 2, "[%") != 0) {
                ++depth;
                i += 2;
                continue;
            }
            if (text[i + 1] == 'e' && !(i >= 2 && text.compare(i - 2, 2, "%]") == 0)) {
                --depth;
                i += 2;
                continue;
            }
        }
        const char c = text[i++];
        plain += c;
        mask += (depth != 0 || c == '{' || c == '}') ? c : ' ';
    }
    size_t removed = 0;
    size_t pos = 0;
    for (;;) {
        const size_t open = mask.find('{', pos);
        if (open == std::string::npos) break;
        const size_t close = mask.find('}', open + 1);
        if (close == std::string::npos) break;
        const std::string inner = mask.substr(open + 1, close - open - 1);
        const bool hasValue = inner.find_first_not_of(" \t\r\n") != std::string::npos;
        // mask keeps its length while plain shrinks, hence the shift by removed.
        const size_t o = open - removed, c = close - removed;
        if (hasValue) {
            // The closing brace goes first; erasing the opening one would move c.
            plain.erase(c, 1);
            plain.erase(o, 1);
            removed += 2;
        } else {
            plain.erase(o, c - o + 1);
            removed += close - open + 1;
        }
        pos = close + 1;
    }
    text = std::move(plain);
}

std::string FormatTemplate(_CDataRec& rec, std::string_view templ, int index) {
    std::string t(templ);
    MarkTemplateVariables(t);
    std::string out = rec.FormatText(t, index);
    ResolveOptionalBlocks(out);
    return out;
}
