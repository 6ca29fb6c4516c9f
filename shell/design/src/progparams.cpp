/*
 * Turns the command children of a node into a list of records and writes that list back as one
 * program element. Reading appends to m_commands, so a second read adds to what is there; writing
 * walks the list in order and hangs the finished element under the given parent.
 */
#include "design/progparams.h"

#include <algorithm>
#include <climits>

#include "plat/base/text.h"

namespace {

// Clamping before the cast keeps a large number from wrapping: 3000000000 becomes 2147483647.
int Number(std::string_view s) {
    return static_cast<int>(std::clamp<long long>(plat::leadingInt(s), INT_MIN, INT_MAX));
}

}  // namespace

void _CProgParams::ReadCommand(const plat::xml::Node& node, const std::string&) {
    for (plat::xml::Node c = node.firstChild(); c; c = c.nextSibling()) {
        if (c.name() != "command") continue;
        _CCmdParams rec;
        if (c.isElement()) {
            // A missing attribute leaves the record's default in place.
            if (auto v = c.attribute("function")) rec.m_sFunction = *v;
            if (auto v = c.attribute("command")) rec.m_sCommand = *v;
            if (auto v = c.attribute("params")) rec.m_sParams = *v;
            if (auto v = c.attribute("dir")) rec.m_sDir = *v;
            if (auto v = c.attribute("pluginid")) rec.m_sPluginId = *v;
            if (auto v = c.attribute("showtype")) rec.m_nShowType = Number(*v);
            if (auto v = c.attribute("waittime")) rec.m_nWaitTime = Number(*v);
            if (auto v = c.attribute("waittoend")) rec.m_bWaitToEnd = Number(*v) == 1 ? 1 : 0;
        }
        m_commands.push_back(std::move(rec));
    }
}

void _CProgParams::Write(plat::xml::Document& doc, plat::xml::Node parent) const {
    plat::xml::Node program = doc.createElement("program");
    for (const _CCmdParams& rec : m_commands) {
        plat::xml::Node cmd = doc.createElement("command");
        cmd.setAttribute("function", rec.m_sFunction);
        cmd.setAttribute("command", rec.m_sCommand);
        cmd.setAttribute("params", rec.m_sParams);
        cmd.setAttribute("dir", rec.m_sDir);
        cmd.setAttribute("pluginid", rec.m_sPluginId);
        cmd.setAttribute("showtype", std::to_string(rec.m_nShowType));
        // These two are written only when they differ from zero, and ReadCommand keeps its
        // defaults where they are missing.
        if (rec.m_bWaitToEnd) cmd.setAttribute("waittoend", "1");
        if (rec.m_nWaitTime != 0) cmd.setAttribute("waittime", std::to_string(rec.m_nWaitTime));
        program.appendChild(cmd);
    }
    parent.appendChild(program);
}
