/*
 * Builds linked GStreamer elements in a bin from a launch description, for the plain forms of that
 * syntax only. The text is split into words, the words become nodes and links between them,
 * references are resolved by name, and a pad is picked for both ends of each link. Only then do
 * the elements join the bin and get linked. Whatever is not covered returns false with the bin's
 * contents as they were, so that the full parser can take the same description.
 */
#include "chain.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace plat {

namespace {

// Either element or ref is set, never both. A caps filter made from a caps word is marked, because
// no properties may follow it.
struct Node {
    GstElement* element = nullptr;  // owned (sunk) until added to the bin
    std::string ref;                // "name." instead of an element
    bool caps = false;
};

// Positions in the node list rather than pointers, since the list moves its nodes as it grows.
struct Link {
    size_t from, to;
};

// Splits on blanks; a double-quoted stretch stays in its word (quotes dropped). Anything
// the parser would unescape or group is left to the parser.
bool words(const char* d, std::vector<std::string>& out) {
    std::string cur;
    bool quoted = false, any = false;
    for (const char* p = d; *p; ++p) {
        const char c = *p;
        // Quotes protect blanks and grouping characters, but a backslash is refused even between
        // quotes. For example, location="a b" becomes the single word location=a b.
        if (c == '\\' || (!quoted && std::strchr("()[]{};'", c))) return false;
        if (c == '"') {
            quoted = !quoted;
            any = true;
            continue;
        }
        if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (any) out.push_back(std::move(cur));
            cur.clear();
            any = false;
            continue;
        }
        cur += c;
        any = true;
    }
    // A quote that is never closed leaves the description to the parser.
    if (quoted) return false;
    if (any) out.push_back(std::move(cur));
    return true;
}

// Converts the text to the property's own type, so "true" or "48000" works for a boolean or a
// number. An unknown or read-only property, or text that does not convert, gives false and sets
// nothing.
bool setProperty(GstElement* e, const std::string& key, const std::string& text) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), key.c_str());
    if (!spec || !(spec->flags & G_PARAM_WRITABLE)) return false;
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(spec));
    const bool ok = gst_value_deserialize(&v, text.c_str());
    if (ok) g_object_set_property(G_OBJECT(e), key.c_str(), &v);
    g_value_unset(&v);
    return ok;
}

// The one pad of a direction: the always pad, or else the only request template's pad.
GstPad* onePad(GstElement* e, GstPadDirection dir) {
    GstPadTemplate* always = nullptr;
    GstPadTemplate* request = nullptr;
    int alwaysCount = 0, requestCount = 0;
    for (const GList* l = gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(e)); l; l = l->next) {
        auto* t = static_cast<GstPadTemplate*>(l->data);
        if (GST_PAD_TEMPLATE_DIRECTION(t) != dir) continue;
        if (GST_PAD_TEMPLATE_PRESENCE(t) == GST_PAD_ALWAYS) {
            always = t;
            ++alwaysCount;
        } else if (GST_PAD_TEMPLATE_PRESENCE(t) == GST_PAD_REQUEST) {
            request = t;
            ++requestCount;
        } else {
            return nullptr;  // sometimes pads: the parser's delayed linking
        }
    }
    // A single always pad is used if it is still free. The caller owns a reference to the pad
    // returned, be it an always or a request pad, and has to drop it.
    if (alwaysCount == 1) {
        GstPad* pad = gst_element_get_static_pad(e, GST_PAD_TEMPLATE_NAME_TEMPLATE(always));
        if (pad && !gst_pad_is_linked(pad)) return pad;
        if (pad) gst_object_unref(pad);
        return nullptr;
    }
    if (alwaysCount == 0 && requestCount == 1) return gst_element_request_pad(e, request, nullptr, nullptr);
    return nullptr;
}

} // namespace

bool buildChains(GstBin* bin, const char* description) {
    std::vector<std::string> w;
    if (!description || !words(description, w) || w.empty()) return false;

    std::vector<Node> nodes;
    std::vector<Link> links;
    bool linkPending = false;
    // Drops the references the nodes hold. It serves only until the elements join the bin; a
    // failure after that is undone at the end.
    auto fail = [&] {
        for (Node& n : nodes)
            if (n.element) gst_object_unref(n.element);
        return false;
    };
    auto push = [&](Node n) {
        // Runs before the node is stored, so nodes.size() is already its position. "a ! b c ! d"
        // gives the links 0 to 1 and 2 to 3; without a "!" between them, b and c belong to
        // separate chains.
        if (linkPending) links.push_back({nodes.size() - 1, nodes.size()});
        linkPending = false;
        // A new element has a floating reference; sinking it makes it ours, so it outlives both a
        // failure and its removal from the bin.
        if (n.element) gst_object_ref_sink(n.element);
        nodes.push_back(std::move(n));
    };
    for (const std::string& word : w) {
        if (word == "!") {
            if (nodes.empty() || linkPending) return fail();
            linkPending = true;
            continue;
        }
        const size_t eq = word.find('=');
        const size_t slash = word.find('/');
        // Whichever comes first, slash or equals sign, tells caps from a property. In
        // audio/x-raw,rate=48000 the slash is at 5 and the sign at 16, so it is caps; in
        // location=/tmp/a the sign at 8 comes before the slash at 9, so it is a property.
        if (slash != std::string::npos && (eq == std::string::npos || slash < eq)) {
            // Caps between two elements become a caps filter.
            if (!linkPending || word.back() == ',') return fail();
            GstCaps* caps = gst_caps_from_string(word.c_str());
            if (!caps) return fail();
            GstElement* cf = gst_element_factory_make("capsfilter", nullptr);
            if (!cf) {
                gst_caps_unref(caps);
                return fail();
            }
            g_object_set(cf, "caps", caps, nullptr);
            gst_caps_unref(caps);
            Node n;
            n.element = cf;
            n.caps = true;
            push(std::move(n));
            continue;
        }
        if (eq != std::string::npos) {
            // A property of the element just named.
            if (linkPending || nodes.empty() || !nodes.back().element || nodes.back().caps || eq == 0) return fail();
            const std::string key = word.substr(0, eq);
            const std::string value = word.substr(eq + 1);
            if (key == "name") {
                // The element has no parent yet, which GStreamer requires for renaming.
                gst_object_set_name(GST_OBJECT(nodes.back().element), value.c_str());
            } else if (!setProperty(nodes.back().element, key, value)) {
                return fail();
            }
            continue;
        }
        if (word.back() == '.') {
            Node n;
            n.ref = word.substr(0, word.size() - 1);
            // Only a plain "name." is taken; a further dot inside the name is left to the parser.
            if (n.ref.empty() || n.ref.find('.') != std::string::npos) return fail();
            push(std::move(n));
            continue;
        }
        GstElement* e = gst_element_factory_make(word.c_str(), nullptr);
        if (!e) return fail();
        Node n;
        n.element = e;
        push(std::move(n));
    }
    if (linkPending) return fail();

    // References name an element of this description.
    auto resolve = [&](size_t i) -> GstElement* {
        if (nodes[i].element) return nodes[i].element;
        for (Node& n : nodes)
            if (n.element && n.ref.empty()) {
                gchar* name = gst_object_get_name(GST_OBJECT(n.element));
                const bool same = name && nodes[i].ref == name;
                g_free(name);
                if (same) return n.element;
            }
        return nullptr;
    };
    // References are looked up after all words are read, so one may stand before the element it
    // names.
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!resolve(i)) return fail();
    for (Node& n : nodes) {
        if (!n.element) continue;
        gchar* name = gst_object_get_name(GST_OBJECT(n.element));
        // A bin refuses a second child of the same name, so a clash is found before anything is
        // added.
        GstElement* clash = name ? gst_bin_get_by_name(bin, name) : nullptr;
        g_free(name);
        if (clash) {
            gst_object_unref(clash);
            return fail();
        }
    }

    // Pick every pad before anything joins the bin, so a miss leaves the bin as it was.
    struct PadPair { GstPad* src; GstPad* sink; };
    std::vector<PadPair> pads;
    auto dropPads = [&] {
        for (PadPair& p : pads) {
            if (p.src) gst_object_unref(p.src);
            if (p.sink) gst_object_unref(p.sink);
        }
    };
    for (const Link& l : links) {
        GstPad* src = onePad(resolve(l.from), GST_PAD_SRC);
        GstPad* sink = src ? onePad(resolve(l.to), GST_PAD_SINK) : nullptr;
        // Nothing is linked yet, so onePad can hand out the same always pad for two links;
        // comparing with the earlier picks catches that.
        const bool taken = std::any_of(pads.begin(), pads.end(), [&](const PadPair& p) {
            return (src && p.src == src) || (sink && p.sink == sink);
        });
        // The pair is stored before the test so that dropPads also releases a pad picked for a
        // link that fails.
        pads.push_back({src, sink});
        if (!src || !sink || taken) {
            dropPads();
            return fail();  // request pads go with their elements
        }
    }
    for (Node& n : nodes)
        if (n.element) gst_bin_add(bin, n.element);  // the bin takes its own reference
    bool ok = true;
    // These links skip the hierarchy and caps checks; formats that do not fit show up later, when
    // the stream negotiates.
    for (PadPair& p : pads)
        if (gst_pad_link_full(p.src, p.sink, GST_PAD_LINK_CHECK_NOTHING) != GST_PAD_LINK_OK) ok = false;
    dropPads();
    for (Node& n : nodes) {
        if (!n.element) continue;
        // Removing an element also unlinks its pads. Our own reference keeps it alive until the
        // line after.
        if (!ok) gst_bin_remove(bin, n.element);  // the parser then starts from the bin as it was
        gst_object_unref(n.element);
    }
    return ok;
}

} // namespace plat
