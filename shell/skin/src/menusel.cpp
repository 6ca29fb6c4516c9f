/*
 * Supplies the texts and pictures a panel style asks for while a menu item is drawn. FormatText
 * and GetImage turn an index into the owner menu's line and pass it to FormatLineText and
 * GetLineImage. For a line with a pick list, both use FindPickChoice to match the skin frame's
 * current state with a choice; other texts are filled in by the frame's provider.
 */
#include "skin/menusel.h"

#include <cstdlib>
#include <string>

#include "design/frame.h"
#include "design/records.h"
#include "design/templates.h"
#include "plat/base/text.h"
#include "skin/htpcmenu.h"
#include "skin/skinframe.h"

namespace {

constexpr std::string_view kResult = "[%Result%]";
constexpr std::string_view kResultLower = "[%result%]";

// A template as written, without the marks FormatTemplate put around its variables.
std::string Unmarked(std::string_view templ) {
    return plat::replaceAll(plat::replaceAll(std::string(templ), "^s", ""), "^e", "");
}

bool IsResultTemplate(std::string_view templ) {
    const std::string t = Unmarked(templ);
    return t == kResult || t == kResultLower;
}

}  // namespace

// Null text and null id are stored as empty strings, so later code can use them without a test.
CMenuSel::CMenuSel(plat::Window* owner, int command, const char* text, const char* id, int value)
    : m_nCommand(command), m_sId(id ? id : ""), m_sText(text ? text : ""), m_nValue(value), m_pOwner(owner) {}

// Gives null when the owner is not a CHTPCMenu, when the menu has no style or when the index has
// no line. The formatting then treats the item as plain text.
const _CMenuLine* CMenuSel::LineOf(int index) const {
    const auto* menu = dynamic_cast<const CHTPCMenu*>(m_pOwner);
    if (!menu || !menu->m_pStyle) return nullptr;
    auto* line = ItemAt(menu->m_pStyle->m_lines, index);
    return line ? line->get() : nullptr;
}

int FindPickChoice(const _CMenuLine& line, std::string* current) {
    if (!line.m_pPickList) return -1;
    CSkinFrame* frame = GetSkinFrame();
    const std::string cur = frame ? frame->GetStateCommand(line.m_pPickList->m_sFunction) : std::string();
    // Set even when no choice matches, so the caller can tell an empty state from an unknown one.
    // Without a pick list it is left untouched. If two choices share an id, the first one wins.
    if (current) *current = cur;
    if (cur.empty()) return -1;
    const auto& ids = line.m_pPickList->m_ids;
    for (size_t k = 0; k < ids.size(); ++k)
        if (ids[k].m_sId == cur) return static_cast<int>(k);
    return -1;
}

std::string CMenuSel::FormatText(std::string_view templ, int index) { return FormatLineText(templ, LineOf(index)); }

std::string CMenuSel::FormatLineText(std::string_view templ, const _CMenuLine* line) {
    // Variables the provider fills keep the marks of the template they were asked for, so
    // that the optional blocks of the item's text resolve after this step.
    const bool marked = templ.find("^s") != std::string_view::npos;
    auto mark = [marked](std::string s) {
        if (marked) MarkTemplateVariables(s);
        return s;
    };
    // L is the line's text and R the result shown beside it. M is an embedded expression with its
    // brackets, and E the same without them.
    std::string L = m_sText;
    std::string M, E, R;
    if (const size_t open = m_sText.find("[="); open != std::string::npos) {
        // "Volume [=vol=]" gives M = "[=vol=]" and E = "vol". The search starts after the opening
        // pair, so "[=]" is not taken as complete. "[==]" leaves E empty and is handled as
        // ordinary text.
        const size_t close = m_sText.find("=]", open + 2);
        if (close != std::string::npos) {
            M = m_sText.substr(open, close + 2 - open);
            E = M.substr(2, M.size() - 4);
        }
    }
    if (line && line->m_pPickList) {
        std::string current;
        const int k = FindPickChoice(*line, &current);
        // An empty state removes the placeholder. A state that matches no choice leaves it in the
        // text, and R stays empty.
        if (current.empty()) {
            L = plat::replaceAll(L, "[%picklist_sel%]", "");
        } else if (k >= 0) {
            R = line->m_pPickList->m_ids[static_cast<size_t>(k)].m_sText;
            L = plat::replaceAll(L, "[%picklist_sel%]", R);
        }
    } else {
        CSkinFrame* frame = GetSkinFrame();
        auto provider = [&](const std::string& text) -> std::optional<std::string> {
            return frame ? frame->FormatProviderText(text, line) : std::nullopt;
        };
        if (!E.empty()) {
            // Expression and remaining text are asked for separately. If the provider has no
            // answer, R becomes the item's whole text, while L keeps the text with the expression
            // cut out.
            const std::optional<std::string> D = provider(E);
            R = D ? *D : m_sText;
            const size_t at = L.find(M);
            if (at != std::string::npos) L.erase(at, M.size());
            if (std::optional<std::string> rest = provider(mark(L))) L = *rest;
        } else {
            // Without an expression the whole text goes to the provider, and R stays empty on this
            // path.
            const std::optional<std::string> D = provider(mark(m_sText));
            L = D ? *D : m_sText;
        }
    }
    // Done last, so that line breaks inside the provider's answers are replaced as well.
    L = plat::replaceAll(L, "[%nl%]", "\r\n");
    return IsResultTemplate(templ) ? R : L;
}

std::shared_ptr<const plat::Image> CMenuSel::GetImage(std::string_view name, std::string_view arg, int value, bool& bKept) {
    // An argument that is not a number becomes 0 and so means the first line.
    const int index = std::atoi(std::string(arg).c_str());
    return GetLineImage(name, LineOf(index), value != 0, bKept);
}

std::shared_ptr<plat::Image> CMenuSel::GetLineImage(std::string_view name, const _CMenuLine* line, bool bCopy,
                                                    bool& bKept) {
    (void)bCopy;  // the frame hands out its own copy of a design picture either way
    if (!line || !line->m_pPickList || (name != kResult && name != kResultLower)) return nullptr;
    const int k = FindPickChoice(*line);
    if (k < 0) return nullptr;
    const std::string& image = line->m_pPickList->m_ids[static_cast<size_t>(k)].m_sImage;
    CDesignFrame* frame = GetDesignFrame();
    if (image.empty() || !frame) return nullptr;
    std::unique_ptr<plat::Image> pic = frame->GetCachedImage(image);
    if (!pic || pic->width() == 0) return nullptr;
    // Set only when a picture is returned; on the earlier exits the caller's value is left alone.
    // A picture with no width counts as none.
    bKept = true;
    return std::shared_ptr<plat::Image>(std::move(pic));
}
