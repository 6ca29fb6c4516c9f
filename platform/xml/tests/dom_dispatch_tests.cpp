// A document served as an automation object: handles, elements, text, attributes and
// removal through the dispatch interface, as a caller in another program makes them.
#include <gtest/gtest.h>

#include "plat/xml/dom_dispatch.h"

#include <memory>

using plat::xml::IXmlDomDocument;

namespace {

// Plays one caller's session against a document the test owns: look up, read, change, append and
// remove by handle, then parse the exported XML again to see that the edits reached the tree.
TEST(DomDispatch, ReadsAndWritesTheServedDocument) {
    plat::xml::Document doc;
    ASSERT_TRUE(doc.loadXml("<TV><A>1</A><P n=\"x\"/><P/></TV>"));
    auto server = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
    plat::DispatchRef dom(server);
    // Within the same process the server can be turned back into the very document it serves.
    EXPECT_EQ(plat::xml::localDocument(dom.get()), &doc);

    // Calls by id, the way a proxy makes them.
    int32_t root = 0, a = 0, none = 0;
    ASSERT_EQ(plat::invokeHelper(dom.get(), 1, plat::InvokeKind::Method, &root), plat::S_OK);
    ASSERT_NE(root, 0);
    int32_t again = 0;
    plat::invokeHelper(dom.get(), 1, plat::InvokeKind::Method, &again);
    EXPECT_EQ(again, root);  // one handle per node
    ASSERT_EQ(plat::call<&IXmlDomDocument::SelectChild>(dom, root, std::string("A"), &a), plat::S_OK);
    // The tree has no B, yet the call succeeds; handle 0 is what says so.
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
    // Child handles arrive wrapped in Variants, in document order, so p0 is the P with the
    // attribute and p1 the bare one.
    plat::VariantTraits<int32_t>::read(ps[0], p0);
    plat::VariantTraits<int32_t>::read(ps[1], p1);
    std::string v;
    bool present = false;
    plat::call<&IXmlDomDocument::GetAttribute>(dom, p0, std::string("n"), &v, &present);
    EXPECT_TRUE(present);
    EXPECT_EQ(v, "x");
    // v still holds "x" from the call before, so present is what shows that this P has no such
    // attribute.
    plat::call<&IXmlDomDocument::GetAttribute>(dom, p1, std::string("n"), &v, &present);
    EXPECT_FALSE(present);
    ASSERT_EQ(plat::call<&IXmlDomDocument::SetAttribute>(dom, p1, std::string("n"), std::string("y")), plat::S_OK);

    int32_t c = 0;
    ASSERT_EQ(plat::call<&IXmlDomDocument::AppendElement>(dom, root, std::string("C"), &c), plat::S_OK);
    plat::call<&IXmlDomDocument::SetText>(dom, c, std::string("3"));
    // A second root is refused.
    int32_t r2 = 0;
    // Parent 0 addresses the document, which already has TV as its root.
    EXPECT_NE(plat::call<&IXmlDomDocument::AppendElement>(dom, 0, std::string("X"), &r2), plat::S_OK);

    ASSERT_EQ(plat::call<&IXmlDomDocument::RemoveChild>(dom, root, p0), plat::S_OK);
    // The removed node's handle is dead.
    EXPECT_EQ(plat::call<&IXmlDomDocument::GetText>(dom, p0, &text), plat::E_INVALIDARG);
    // Five handles were given out by now (root, A, two P and C), so 9999 lies far past the end of
    // the table.
    EXPECT_EQ(plat::call<&IXmlDomDocument::GetText>(dom, 9999, &text), plat::E_INVALIDARG);

    std::string xml;
    plat::call<&IXmlDomDocument::GetXml>(dom, &xml);
    plat::xml::Document back;
    // Parsing the output again checks its content without depending on how it is laid out.
    ASSERT_TRUE(back.loadXml(xml));
    EXPECT_EQ(back.documentElement().firstChildElement("A").text(), "2");
    EXPECT_EQ(back.documentElement().firstChildElement("C").text(), "3");
    ASSERT_EQ(back.documentElement().childElements("P").size(), 1u);
    // The value "y" was set on the second P, so finding it proves that the first one was removed.
    EXPECT_EQ(back.documentElement().firstChildElement("P").attributeOr("n"), "y");
}

// The caller of a served document may hold the object longer than the document lives (a
// control in another program whose call timed out keeps calling back): a tree the document
// replaced, and a document that died, are never reached again.
TEST(DomDispatch, AReplacedTreeOrADeadDocumentIsNeverReached) {
    // Held by pointer so that the test can destroy the document while the server object lives on.
    auto doc = std::make_unique<plat::xml::Document>();
    ASSERT_TRUE(doc->loadXml("<TV><A>1</A><B><C/></B></TV>"));
    auto server = plat::makeObject<plat::xml::DomDocumentServer>(doc.get());
    plat::DispatchRef dom(server);
    int32_t root = 0, a = 0, b = 0;
    ASSERT_EQ(plat::call<&IXmlDomDocument::DocumentElement>(dom, &root), plat::S_OK);
    ASSERT_EQ(plat::call<&IXmlDomDocument::SelectChild>(dom, root, std::string("A"), &a), plat::S_OK);
    ASSERT_EQ(plat::call<&IXmlDomDocument::SelectChild>(dom, root, std::string("B"), &b), plat::S_OK);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);

    // Another tree loaded: the old handles read as none, the new nodes get new handles.
    ASSERT_TRUE(doc->loadXml("<TV><A>2</A><B><C/></B></TV>"));
    // The preset text shows that GetText leaves its output alone when the handle is refused.
    std::string text = "untouched";
    EXPECT_EQ(plat::call<&IXmlDomDocument::GetText>(dom, a, &text), plat::E_INVALIDARG);
    EXPECT_EQ(text, "untouched");
    // Starts at 7 to show that the lookup writes 0. A stale parent is no error for SelectChild and
    // ChildElements, which just find nothing, whereas GetText, SetText and RemoveChild refuse it.
    int32_t c = 7;
    EXPECT_EQ(plat::call<&IXmlDomDocument::SelectChild>(dom, b, std::string("C"), &c), plat::S_OK);
    EXPECT_EQ(c, 0);
    std::vector<plat::Variant> cs;
    EXPECT_EQ(plat::call<&IXmlDomDocument::ChildElements>(dom, b, std::string(), &cs), plat::S_OK);
    EXPECT_TRUE(cs.empty());
    EXPECT_EQ(plat::call<&IXmlDomDocument::SetText>(dom, a, std::string("3")), plat::E_INVALIDARG);
    EXPECT_EQ(plat::call<&IXmlDomDocument::RemoveChild>(dom, root, b), plat::E_INVALIDARG);
    int32_t root2 = 0, a2 = 0;
    ASSERT_EQ(plat::call<&IXmlDomDocument::DocumentElement>(dom, &root2), plat::S_OK);
    ASSERT_EQ(plat::call<&IXmlDomDocument::SelectChild>(dom, root2, std::string("A"), &a2), plat::S_OK);
    EXPECT_NE(root2, 0);
    // The old handles were 1, 2 and 3, and their blanked places stay taken, so the new root gets 4
    // and the new A gets 5. With reused numbers, a caller's old handle would silently address a
    // node of the new tree.
    EXPECT_NE(root2, root);
    EXPECT_NE(root2, a);
    EXPECT_NE(root2, b);
    EXPECT_NE(a2, a);
    ASSERT_EQ(plat::call<&IXmlDomDocument::GetText>(dom, a2, &text), plat::S_OK);
    EXPECT_EQ(text, "2");
    // A document moved out leaves an empty tree behind; its nodes go with the move.
    plat::xml::Document moved = std::move(*doc);
    EXPECT_EQ(plat::call<&IXmlDomDocument::GetText>(dom, a2, &text), plat::E_INVALIDARG);
    // The document is still alive, only empty, so this succeeds with handle 0 and does not report
    // a lost connection.
    EXPECT_EQ(plat::call<&IXmlDomDocument::DocumentElement>(dom, &root), plat::S_OK);
    EXPECT_EQ(root, 0);
    // The nodes themselves survived the move; the server follows the document object it was given,
    // not the tree that left it.
    EXPECT_EQ(moved.documentElement().firstChildElement("A").text(), "2");

    // The document dies: every call fails and reaches nothing.
    ASSERT_TRUE(doc->loadXml("<TV><A>4</A></TV>"));
    // Fresh, valid handles are taken first, so the failures below can come only from the
    // document's death and not from stale numbers.
    ASSERT_EQ(plat::call<&IXmlDomDocument::DocumentElement>(dom, &root), plat::S_OK);
    ASSERT_EQ(plat::call<&IXmlDomDocument::SelectChild>(dom, root, std::string("A"), &a), plat::S_OK);
    doc.reset();
    EXPECT_EQ(plat::xml::localDocument(dom.get()), nullptr);
    // Preset to 7 here and again below, to show that a call that fails still sets its node output
    // to 0.
    int32_t n = 7;
    EXPECT_EQ(plat::call<&IXmlDomDocument::DocumentElement>(dom, &n), plat::CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(n, 0);
    n = 7;
    EXPECT_EQ(plat::call<&IXmlDomDocument::SelectChild>(dom, root, std::string("A"), &n), plat::CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(plat::call<&IXmlDomDocument::ChildElements>(dom, root, std::string(), &cs), plat::CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(plat::call<&IXmlDomDocument::GetText>(dom, a, &text), plat::CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(plat::call<&IXmlDomDocument::SetText>(dom, a, std::string("5")), plat::CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(plat::call<&IXmlDomDocument::AppendElement>(dom, root, std::string("D"), &n), plat::CO_E_OBJNOTCONNECTED);
    // Starts as true to prove that GetAttribute resets it before it finds the document gone.
    bool present = true;
    EXPECT_EQ(plat::call<&IXmlDomDocument::GetAttribute>(dom, a, std::string("n"), &text, &present),
              plat::CO_E_OBJNOTCONNECTED);
    EXPECT_FALSE(present);
    EXPECT_EQ(plat::call<&IXmlDomDocument::SetAttribute>(dom, a, std::string("n"), std::string("x")),
              plat::CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(plat::call<&IXmlDomDocument::RemoveChild>(dom, root, a), plat::CO_E_OBJNOTCONNECTED);
    // Unlike GetText, GetXml empties its output before checking the document, so the preset text
    // does not survive the failed call.
    std::string xml = "untouched";
    EXPECT_EQ(plat::call<&IXmlDomDocument::GetXml>(dom, &xml), plat::CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(xml, "");
}

// With no document passed in, the server creates one and owns it. It starts without a root, so
// DocumentElement gives 0, and appending with parent 0 is the way to create the first element.
TEST(DomDispatch, AnEmptyDocumentOfItsOwnGetsARoot) {
    auto server = plat::makeObject<plat::xml::DomDocumentServer>();
    int32_t root = 0;
    plat::call<&IXmlDomDocument::DocumentElement>(plat::DispatchRef(server), &root);
    EXPECT_EQ(root, 0);
    ASSERT_EQ(plat::call<&IXmlDomDocument::AppendElement>(plat::DispatchRef(server), 0, std::string("TV"), &root),
              plat::S_OK);
    EXPECT_NE(root, 0);
    // Reads the owned document directly to confirm that the element added through the interface
    // really is its root.
    EXPECT_EQ(server->document()->documentElement().name(), "TV");
}

} // namespace
