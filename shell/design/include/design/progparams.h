#pragma once
// The programs of a menu line: its "program" child with one "command" per step.
#include <string>
#include <vector>

#include "plat/xml/dom.h"

struct _CCmdParams {
    std::string m_sFunction;  // "_sys_run_prog_", a plug-in function or a shell command
    std::string m_sCommand;   // program file
    std::string m_sParams;
    std::string m_sDir;
    std::string m_sPluginId;  // the plug-in whose function is called; empty otherwise
    int m_nShowType = 1;
    unsigned char m_bWaitToEnd = 0;
    int m_nWaitTime = 0;      // seconds before the next step
};

class _CProgParams {
public:
    virtual ~_CProgParams() = default;
    // Appends one record per "command" child of node, in document order.
    virtual void ReadCommand(const plat::xml::Node& node, const std::string& designFolder);
    // Appends a "program" element with the records to parent.
    virtual void Write(plat::xml::Document& doc, plat::xml::Node parent) const;

    std::vector<_CCmdParams> m_commands;
    int m_nStep = 0;  // the entry the program runner is at
};
