// Readers of panels and views.
#include <string>

#include "design/frame.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace {

_CViewPanel* FindTemplate(std::string_view name) {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->FindPanelStyle(name) : nullptr;
}

void Store(const plat::xml::Node& el, const char* attr, std::string& field) {
    if (auto v = el.attribute(attr)) field = *v;
}

}  // namespace

void _CBasicPanelStyle::ReadPanel(const plat::xml::Node& el, const std::string& folder,
                                  const _CBasicPanelStyle* parent, bool bKeep) {
    if (parent) CopyButtonFrom(*parent);
    if (!bKeep) {
        m_backPanels.clear();
        m_sFeedId.clear();
    }
    m_bVisible = 1;
    bool inherits = false;
    if (el.isElement()) {
        if (auto v = el.attribute("style")) {
            if (_CViewPanel* t = FindTemplate(*v); t && t != this) {
                m_sStyle = *v;
                CopyFrom(*t);
                inherits = true;
            } else if (CDesignFrame* f = GetDesignFrame(); f && !t) {
                f->LogDesignError(plat::strprintf("%s \"%s\": template \"%s\" not found",
                                                  el.name().c_str(),
                                                  el.attributeOr("id", el.attributeOr("module",
                                                      el.attributeOr("name"))).c_str(),
                                                  v->c_str()));
            }
        }
        m_dZoom = 0.0;
        if (auto v = el.attribute("title")) m_sTitle = m_sCurTitle = *v;
        Store(el, "name", m_sName);
        Store(el, "module", m_sModule);
        Store(el, "onset", m_sOnSet);
        Store(el, "onselect", m_sOnSelect);
        Store(el, "showwhen", m_sShowWhen);
        Store(el, "hidewhen", m_sHideWhen);
        Store(el, "id", m_sId);
        Store(el, "rightpanel", m_sRightPanel);
        Store(el, "uppanel", m_sUpPanel);
        Store(el, "leftpanel", m_sLeftPanel);
        Store(el, "downpanel", m_sDownPanel);
        if (auto v = el.attribute("zoom")) m_dZoom = plat::leadingDouble(*v);
        if (auto v = el.attribute("spot")) m_nSpot = static_cast<int>(plat::leadingInt(*v));
        if (auto v = el.attribute("animate"))
            m_nAnimate = *v == "zoom" ? 1 : *v == "slide" ? 2 : *v == "rotate" ? 3 : 0;
        if (!bKeep && !inherits) m_bAutoHide = m_bAutoShow = m_bAutoSize = 0;
        if (auto v = el.attribute("autohide")) m_bAutoHide = *v == "1";
        if (auto v = el.attribute("autoshow")) m_bAutoShow = *v == "1";
        if (auto v = el.attribute("autosize")) m_bAutoSize = *v == "1";
    }
    if (parent) {
        // Entry i below this panel's count takes the parent's entry i; further ones append.
        for (size_t i = 0; i < parent->m_texts.size(); ++i) {
            if (i < m_texts.size()) {
                m_texts[i].CopyFrom(parent->m_texts[i]);
            } else {
                m_texts.emplace_back();
                m_texts.back().CopyFrom(parent->m_texts[i]);
            }
        }
    }
    for (int n = 1; n <= 20; ++n) {
        const plat::xml::Node child = el.firstChildElement(plat::strprintf("text%d", n));
        const size_t count = m_texts.size();
        if (!child) {
            if (static_cast<size_t>(n) <= count) continue;
            break;
        }
        if (static_cast<size_t>(n) <= count) {
            m_texts[static_cast<size_t>(n - 1)].Read(child, folder);
        } else {
            _CTextStyle t;
            t.Read(child, folder);
            m_texts.push_back(std::move(t));
        }
    }
}

void _CViewPanel::ReadView(const plat::xml::Node& el, const std::string& folder, int mode) {
    (void)mode;
    m_nIndex = 1;
    ReadPanel(el, folder, nullptr, false);
    m_bVisible = 1;
    if (auto v = el.attribute("style"))
        if (_CViewPanel* t = FindTemplate(*v); t && t != this) {
            m_backPanels.clear();
            CopyViewFrom(*t);
        }
    if (auto v = el.attribute("title")) m_sTitle = *v;
    Store(el, "name", m_sName);
    Store(el, "desc", m_sDesc);
    if (auto v = el.attribute("type")) {
        if (*v == "main") m_nViewType = 1;
        else if (*v == "data1") m_nViewType = 2;
        else if (*v == "data2") m_nViewType = 3;
        else if (*v == "data3") m_nViewType = 4;
    }
    Store(el, "module", m_sModule);
    Store(el, "onset", m_sOnSet);
    Store(el, "onselect", m_sOnSelect);

    if (const plat::xml::Node settings = el.firstChildElement("settings"))
        for (auto& [name, value] : settings.attributes()) {
            CAttrVal a;
            a.m_sName = name;
            a.m_sValue = value;
            m_settings.push_back(std::move(a));
        }

    m_title.m_nIndex = 100;
    if (const plat::xml::Node t = el.firstChildElement("title"))
        m_title.ReadPanel(t, folder, nullptr, false);
    m_title.m_nIndex = m_nIndex++;

    auto readDetails = [&](const plat::xml::Node& child, size_t n) {
        if (n < m_details.size()) {
            m_details[n].m_nIndex = 200 + static_cast<int>(n);
            m_details[n].ReadPanel(child, folder, nullptr, false);
            m_details[n].m_nIndex = m_nIndex++;
            return;
        }
        m_details.resize(n + 1);
        m_details[n].m_nIndex = 200 + static_cast<int>(n);
        m_details[n].ReadPanel(child, folder, nullptr, false);
        m_details[n].m_nIndex = m_nIndex++;
    };
    if (const plat::xml::Node d = el.firstChildElement("details")) readDetails(d, 0);
    for (size_t n = 1; n <= 10; ++n)
        if (const plat::xml::Node d = el.firstChildElement(plat::strprintf("details%zu", n)))
            readDetails(d, n);

    int i = 0;
    for (const plat::xml::Node& child : el.childElements("panel")) {
        const std::string id = child.attributeOr("id");
        _CBasicPanelStyle* match = nullptr;
        if (!id.empty())
            for (auto& d : m_details)
                if (!d.m_sId.empty() && d.m_sId == id) {
                    match = &d;
                    break;
                }
        if (match) {
            match->ReadPanel(child, folder, nullptr, true);
        } else {
            _CBasicPanelStyle p;
            p.m_nIndex = 300 + i;
            p.ReadPanel(child, folder, nullptr, false);
            if (auto s = child.attribute("style"))
                if (_CViewPanel* t = FindTemplate(*s); t && !t->m_details.empty()) {
                    const std::string keepId = p.m_sId;
                    p.CopyFrom(t->m_details[0]);
                    p.m_sId = keepId;
                }
            p.m_nIndex = m_nIndex++;
            m_details.push_back(std::move(p));
        }
        ++i;
    }

    m_videoImage.m_nIndex = 400;
    if (const plat::xml::Node v = el.firstChildElement("videoimage"))
        m_videoImage.ReadPanel(v, folder, nullptr, false);
    m_videoImage.m_nIndex = m_nIndex++;

    if (const plat::xml::Node c = el.firstChildElement("capturearea")) {
        const char* names[] = {"left", "top", "width", "height"};
        for (int k = 0; k < 4; ++k)
            if (auto v = c.attribute(names[k])) m_captureArea[k].SetText(*v);
    }
}
