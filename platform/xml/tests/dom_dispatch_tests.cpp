// A document served as an automation object: handles, elements, text, attributes and
// removal through the dispatch interface, as a caller in another program makes them.
#include <gtest/gtest.h>

#include "plat/xml/dom_dispatch.h"

using plat::xml::IXmlDomDocument;

namespace {

TEST(DomDispatch, ReadsAndWritesTheServedDocument) {
    plat::xml::Document doc;
    ASSERT_TRUE(doc.loadXml("<TV><A>1</A><P n=\"x\"/><P/></TV>"));
    auto server = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
    plat::DispatchRef dom(server);
    EXPECT_EQ(plat::xml::localDocument(dom.get()), &doc);

    // Calls by id, the way a proxy makes them.
    int32_t root = 0, a = 0, none = 0;
    ASSERT_EQ(plat::invokeHelper(dom.get(), 1, plat::InvokeKind::Method, &root), plat::S_OK);
    ASSERT_NE(root, 0);
    int32_t again = 0;
    plat::invokeHelper(dom.get(), 1, plat::InvokeKind::Method, &again);
    EXPECT_EQ(again, root);  // one handle per node
    ASSERT_EQ(plat::call<&IXmlDomDocument::SelectChild>(dom, root, std::string("A"), &a), plat::S_OK);
    ASSERT_EQ(plat::call<&IXmlDomDocument::SelectChild>(dom, root, std::string("B"), &none), plat::S_OK);
    EXPECT_EQ(none, 0);
    std::string text;
    ASSERT_EQ(plat::call<&IXmlDomDocument::GetText>(dom, a, &text), plat::S_OK);
    EXPECT_EQ(text, "1");
    ASSERT_EQ(plat::call<&IXmlDomDocument::SetText>(dom, a, std::string("2")), plat::S_OK);

    std::vector<plat::Variant> ps;
    ASSERT_EQ(plat::call<&IXmlDomDocument::ChildElements>(dom, root, std::string("P"), &ps), plat::S_OK);
    ASSERT_EQ(ps.size(), 2u);
    int32_t p0 = 0, p1 = 0;
    plat::VariantTraits<int32_t>::read(ps[0], p0);
    plat::VariantTraits<int32_t>::read(ps[1], p1);
    std::string v;
    bool present = false;
    plat::call<&IXmlDomDocument::GetAttribute>(dom, p0, std::string("n"), &v, &present);
    EXPECT_TRUE(present);
    EXPECT_EQ(v, "x");
    plat::call<&IXmlDomDocument::GetAttribute>(dom, p1, std::string("n"), &v, &present);
    EXPECT_FALSE(present);
    ASSERT_EQ(plat::call<&IXmlDomDocument::SetAttribute>(dom, p1, std::string("n"), std::string("y")), plat::S_OK);

    int32_t c = 0;
    ASSERT_EQ(plat::call<&IXmlDomDocument::AppendElement>(dom, root, std::string("C"), &c), plat::S_OK);
    plat::call<&IXmlDomDocument::SetText>(dom, c, std::string("3"));
    // A second root is refused.
    int32_t r2 = 0;
    EXPECT_NE(plat::call<&IXmlDomDocument::AppendElement>(dom, 0, std::string("X"), &r2), plat::S_OK);

    ASSERT_EQ(plat::call<&IXmlDomDocument::RemoveChild>(dom, root, p0), plat::S_OK);
    // The removed node's handle is dead.
    EXPECT_EQ(plat::call<&IXmlDomDocument::GetText>(dom, p0, &text), plat::E_INVALIDARG);
    EXPECT_EQ(plat::call<&IXmlDomDocument::GetText>(dom, 9999, &text), plat::E_INVALIDARG);

    std::string xml;
    plat::call<&IXmlDomDocument::GetXml>(dom, &xml);
    plat::xml::Document back;
    ASSERT_TRUE(back.loadXml(xml));
    EXPECT_EQ(back.documentElement().firstChildElement("A").text(), "2");
    EXPECT_EQ(back.documentElement().firstChildElement("C").text(), "3");
    ASSERT_EQ(back.documentElement().childElements("P").size(), 1u);
    EXPECT_EQ(back.documentElement().firstChildElement("P").attributeOr("n"), "y");
}

TEST(DomDispatch, AnEmptyDocumentOfItsOwnGetsARoot) {
    auto server = plat::makeObject<plat::xml::DomDocumentServer>();
    int32_t root = 0;
    plat::call<&IXmlDomDocument::DocumentElement>(plat::DispatchRef(server), &root);
    EXPECT_EQ(root, 0);
    ASSERT_EQ(plat::call<&IXmlDomDocument::AppendElement>(plat::DispatchRef(server), 0, std::string("TV"), &root),
              plat::S_OK);
    EXPECT_NE(root, 0);
    EXPECT_EQ(server->document()->documentElement().name(), "TV");
}

} // namespace
