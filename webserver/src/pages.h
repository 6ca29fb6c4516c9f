#pragma once
// Page texts: the table model, templates with {#Name#} placeholders, the guide grid and
// the login form.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "guide_data.h"
#include "records/records.h"

namespace ndxweb {

struct HtmlCell {
    std::string height, cls, style, color, width;
    int rowspan = 1;
    int colspan = 0;
    int align = 0;   // 1 left, 2 center, other right
    int valign = 0;  // 1 top, 2 middle, other bottom
    std::string text;  // HTML, written as it is: callers escape data texts
};
struct HtmlRow {
    std::string height, cls, style, color, width;
    int rowspan = 1;
    int align = 0;
    int valign = 0;
    std::vector<HtmlCell> cells;
};
using HtmlTable = std::vector<HtmlRow>;

// The rows of a table ("<tr ...><td ...>text</td>...</tr>"), without the table element.
std::string RenderHtmlTable(const HtmlTable& table);

// Replaces every occurrence of key (plain text, case-sensitive).
void ReplaceAll(std::string& text, std::string_view key, std::string_view value);

// The template of a page: the page path with ".ndx" replaced by ".tmpl", read from the
// document root; empty when missing.
std::string LoadPageTemplate(const std::string& root, std::string_view pagePath);

// What the guide grid needs beyond the guide.
struct GridInput {
    int64_t reference = 0;  // request's reference time (now + Hours * 3600), guide time
    int64_t now = 0;        // the present moment, guide time
    int channelOffset = 0;  // first line-up channel
    const std::vector<CRecItem>* schedules = nullptr;  // with their states
};

// The guide grid of EPG.tmpl; empty when the template is empty.
std::string ShowGuideGrid(const std::string& tmpl, const GuideSnapshot& guide, const GridInput& in);

// The data table of the login form.
std::string LoginDataTable();

} // namespace ndxweb
