/*
 * Turns HTML into a title and a flat list of text blocks in one forward pass over the body.
 * ParsePage walks the bytes with one index, which ReadTag moves past each tag, and hands text and
 * tags to Builder in document order. Builder collects UTF-8 bytes for the current run, turns them
 * into a wide-character run when the link changes or the block ends, and stores the block if text
 * is left. Searches use lower-case copies, while attribute values and text are cut from the
 * original at the same offsets.
 */
#include "shipped/node/PageModel.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace node {
namespace {

// ASCII only: the bytes of UTF-8 text stay as they are, whatever the C locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAlnum(char c) {
    return IsAlpha(c) || (c >= '0' && c <= '9');
}

// Maps byte for byte, so the length never changes and an offset found in the lowered copy is valid
// in the original. Attr, Between and ParsePage depend on this.
std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::wstring ToWide(const std::string& s) {
    // MultiByteToWideChar fails on a length of 0, so empty text returns early.
    if (s.empty())
        return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Zero, surrogates and values above 0x10FFFF become U+FFFD, so the bytes added are valid UTF-8.
// For example, 0x4E2D takes the three-byte branch and gives E4 B8 AD.
void AppendUtf8(std::string& out, unsigned cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One tag: its lower-case name, whether it closes, and its attribute text.
struct Tag {
    std::string name;
    bool closing = false;
    std::string attrs;
};

// Reads the tag that starts at s[i] == '<'; i ends after its '>'.
Tag ReadTag(const std::string& s, size_t& i) {
    Tag t;
    size_t j = i + 1;
    if (j < s.size() && s[j] == '/') {
        t.closing = true;
        ++j;
    }
    // The name stays empty for "<!doctype html>", since '!' is no name character; the loop below
    // still moves past the '>' and ParsePage drops the tag.
    size_t nameStart = j;
    while (j < s.size() && (IsAlnum(s[j]) || s[j] == '-'))
        ++j;
    t.name = Lower(s.substr(nameStart, j - nameStart));
    size_t attrStart = j;
    char quote = 0;
    // A '>' inside quotes does not end the tag, so title="a>b" stays whole. With an unclosed quote
    // the tag runs to the end of the text.
    while (j < s.size() && (quote || s[j] != '>')) {
        if (quote && s[j] == quote)
            quote = 0;
        else if (!quote && (s[j] == '"' || s[j] == '\''))
            quote = s[j];
        ++j;
    }
    t.attrs = s.substr(attrStart, j - attrStart);
    i = j < s.size() ? j + 1 : j;
    return t;
}

// The value of one attribute (names compared without case), unescaped.
bool Attr(const std::string& attrs, const char* name, std::string& value) {
    // Keys are compared in the lowered copy, so the name passed must be lower case; values are cut
    // from attrs and keep their case, as an address needs.
    const std::string lower = Lower(attrs), want = name;
    size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() && (IsSpace(attrs[i]) || attrs[i] == '/'))
            ++i;
        size_t start = i;
        while (i < attrs.size() && attrs[i] != '=' && !IsSpace(attrs[i]))
            ++i;
        const std::string key = lower.substr(start, i - start);
        while (i < attrs.size() && IsSpace(attrs[i]))
            ++i;
        std::string v;
        if (i < attrs.size() && attrs[i] == '=') {
            ++i;
            while (i < attrs.size() && IsSpace(attrs[i]))
                ++i;
            if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
                char q = attrs[i++];
                size_t end = attrs.find(q, i);
                if (end == std::string::npos)
                    end = attrs.size();
                v = attrs.substr(i, end - i);
                // Without a closing quote this sets i to size() + 1, so later code must keep
                // testing i < attrs.size() before it reads.
                i = end + 1;
            } else {
                size_t s = i;
                while (i < attrs.size() && !IsSpace(attrs[i]))
                    ++i;
                v = attrs.substr(s, i - s);
            }
        }
        if (key.empty()) {
            ++i;
            continue;
        }
        if (key == want) {
            value = UnescapeHtml(v);
            return true;
        }
    }
    // The value is untouched here, so a caller that ignores the result must start with an empty
    // string, as OpenLink does.
    return false;
}

bool HasClass(const std::string& attrs, const char* name) {
    std::string cls;
    if (!Attr(attrs, "class", cls))
        return false;
    // Spaces at both ends make whole words match: "button secondary" contains " button ", but
    // "buttons" does not. The name must be lower case.
    cls = " " + Lower(cls) + " ";
    for (auto& c : cls)
        if (IsSpace(c))
            c = ' ';
    return cls.find(" " + std::string(name) + " ") != std::string::npos;
}

bool Centred(const std::string& attrs) {
    std::string align;
    return Attr(attrs, "align", align) && Lower(align) == "center";
}

// The name must already be lower case, as ReadTag leaves it. Tags outside this list neither end a
// block nor start one.
bool IsBlockTag(const std::string& name) {
    static const char* const kBlocks[] = {"p",      "div",  "li",  "ul",   "ol",      "section", "header",
                                          "footer", "main", "nav", "form", "article", "center",  "blockquote",
                                          "h1",     "h2",   "h3",  "h4",   "h5",      "h6"};
    for (const char* b : kBlocks)
        if (name == b)
            return true;
    return false;
}

bool IsHiddenTag(const std::string& name) {
    return name == "head" || name == "title" || name == "script" || name == "style" || name == "template";
}

// Gives 3 for "h3" and 0 for "hr" or "h7"; OpenBlock takes 0 as no heading.
int HeadingLevel(const std::string& name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' ? name[1] - '0' : 0;
}

// Builds the blocks as the markup opens and closes them.
class Builder {
public:
    // Flush keeps a last block that the markup never closed. The page is moved out, so a Builder
    // serves for one page.
    PageModel Finish() {
        Flush();
        return std::move(page_);
    }

    void Text(const std::string& raw) {
        for (char c : UnescapeHtml(raw)) {
            if (IsSpace(c)) {
                // White space is only remembered here and written as one space before the next
                // visible character, so " a \n b" becomes "a b". A no-break space is not IsSpace
                // and is kept.
                space_ = true;
                continue;
            }
            if (!open_)
                Start(PageBlock::Paragraph, 0, Inherited());
            // A space between plain text and a link is added once the link is open, so it becomes
            // the first character of the link's run.
            if (space_ && started_)
                Add(" ");
            space_ = false;
            started_ = true;
            // The link cannot change within one call, so the bytes of a multi-byte character stay
            // together in pending_ until Commit converts them.
            Add(std::string(1, c));
        }
    }

    void LineBreak() {
        if (!open_)
            Start(PageBlock::Paragraph, 0, Inherited());
        Add("\n");
        // Spaces on both sides of the break are dropped: the remembered one here, and later ones
        // because started_ is false.
        space_ = false;
        started_ = false;
    }

    void OpenBlock(const Tag& t) {
        // Worked out before the push, while the top of the stack is still the enclosing block.
        const bool center = Centred(t.attrs) || t.name == "center" || Inherited();
        stack_.push_back({t.name, center});
        Flush();
        // Only a heading starts its block at once. Other tags leave that to the first text, which
        // takes its centring from the stack.
        if (int level = HeadingLevel(t.name))
            Start(PageBlock::Heading, level, center);
    }

    void CloseBlock(const std::string& name) {
        Flush();
        // Searches from the innermost block outwards and also removes what was left open inside:
        // in "<div><p>x</div>" the closing div takes the p with it. A name that is not on the
        // stack changes nothing there.
        for (size_t i = stack_.size(); i-- > 0;)
            if (stack_[i].name == name) {
                stack_.resize(i);
                break;
            }
    }

    void OpenLink(const Tag& t) {
        std::string href;
        Attr(t.attrs, "href", href);
        if (HasClass(t.attrs, "button")) {
            // Flush comes first, since it clears inButton_ and block_; Start also resets block_,
            // so the button's fields are set after both.
            Flush();
            Start(PageBlock::Button, 0, Centred(t.attrs) || Inherited());
            block_.secondary = HasClass(t.attrs, "secondary");
            block_.href = href;
            inButton_ = true;
            return;
        }
        href_ = href;
    }

    void CloseLink() {
        if (inButton_) {
            Flush();
            inButton_ = false;
        }
        href_.clear();
    }

private:
    struct Open {
        std::string name;
        bool center;
    };

    // The top entry is enough, because OpenBlock has already merged the centring of the blocks
    // around it.
    bool Inherited() const { return !stack_.empty() && stack_.back().center; }

    // Overwrites block_ without saving it, so call it only when no block is open or right after
    // Flush.
    void Start(PageBlock::Kind kind, int level, bool center) {
        block_ = PageBlock{};
        block_.kind = kind;
        block_.level = level;
        block_.center = center;
        open_ = true;
        started_ = space_ = false;
    }

    void Add(const std::string& utf8) {
        const std::string href = block_.kind == PageBlock::Button ? std::string() : href_;
        // A run ends when the link changes. Commit must run before pendingHref_ is replaced, as it
        // stores the old address with the old text.
        if (pending_.empty() || pendingHref_ != href) {
            Commit();
            pendingHref_ = href;
        }
        pending_ += utf8;
    }

    void Commit() {
        if (!pending_.empty())
            block_.runs.push_back({ToWide(pending_), pendingHref_});
        pending_.clear();
    }

    // Ends the open block; a block without visible text is dropped.
    void Flush() {
        Commit();
        if (open_) {
            // Trims from the end across runs, so "Hi<br>" ends as "Hi" and a block of breaks alone
            // vanishes.
            while (!block_.runs.empty()) {
                std::wstring& last = block_.runs.back().text;
                while (!last.empty() && (last.back() == L' ' || last.back() == L'\n'))
                    last.pop_back();
                if (!last.empty())
                    break;
                block_.runs.pop_back();
            }
            if (!block_.runs.empty())
                page_.blocks.push_back(std::move(block_));
        }
        open_ = inButton_ = false;
        block_ = PageBlock{};
    }

    PageModel page_;
    PageBlock block_;
    bool open_ = false, started_ = false, space_ = false, inButton_ = false;
    std::string href_, pending_, pendingHref_;
    std::vector<Open> stack_;
};

std::string Between(const std::string& html, const std::string& lower, const char* tag) {
    size_t a = lower.find(std::string("<") + tag);
    if (a == std::string::npos || (a = lower.find('>', a)) == std::string::npos)
        return {};
    size_t b = lower.find(std::string("</") + tag, a);
    // In "<title>Hi</title>" a is 6 and b is 9, so 9 - 6 - 1 = 2 characters are taken. Without a
    // closing tag the rest of the text is taken.
    return html.substr(a + 1, (b == std::string::npos ? html.size() : b) - a - 1);
}

}  // namespace

std::string UnescapeHtml(const std::string& s) {
    static const std::pair<const char*, const char*> kNamed[] = {
        {"&lt;", "<"},  {"&gt;", ">"},  {"&quot;", "\""},       {"&#x27;", "'"},
        {"&#39;", "'"}, {"&amp;", "&"}, {"&nbsp;", "\xC2\xA0"}, {"&apos;", "'"}};
    std::string out;
    // Replaced text is not read again, so "&amp;lt;" gives "&lt;" and not "<". An '&' that starts
    // no known reference is copied as it is.
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        bool done = false;
        for (auto& e : kNamed)
            if (s.compare(i, strlen(e.first), e.first) == 0) {
                out += e.second;
                i += strlen(e.first);
                done = true;
                break;
            }
        if (!done && i + 2 < s.size() && s[i + 1] == '#') {
            const bool hex = s[i + 2] == 'x' || s[i + 2] == 'X';
            const char* digits = s.c_str() + i + (hex ? 3 : 2);
            char* end = nullptr;
            unsigned long cp = strtoul(digits, &end, hex ? 16 : 10);
            // Eight characters at most keep the number within 32 bits. "&#20013;" has five and
            // gives U+4E2D.
            if (end != digits && *end == ';' && end - digits <= 8) {
                AppendUtf8(out, static_cast<unsigned>(cp));
                i = static_cast<size_t>(end - s.c_str()) + 1;
                done = true;
            }
        }
        if (!done)
            out += s[i++];
    }
    return out;
}

PageModel ParsePage(const std::string& html) {
    const std::string lower = Lower(html);
    // Without a body tag the whole text is walked, and the hidden-tag branch below skips the head.
    std::string body = lower.find("<body") != std::string::npos ? Between(html, lower, "body") : html;
    const std::string bodyLower = Lower(body);
    Builder build;
    for (size_t i = 0; i < body.size();) {
        if (body[i] != '<') {
            size_t end = body.find('<', i);
            if (end == std::string::npos)
                end = body.size();
            build.Text(body.substr(i, end - i));
            i = end;
            continue;
        }
        // Tested before ReadTag, which would end the comment at the first '>' inside it. An
        // unclosed comment hides the rest.
        if (body.compare(i, 4, "<!--") == 0) {
            size_t end = body.find("-->", i + 4);
            i = end == std::string::npos ? body.size() : end + 3;
            continue;
        }
        const char next = i + 1 < body.size() ? body[i + 1] : 0;
        if (!IsAlpha(next) && next != '/' && next != '!') {
            build.Text("<");  // a '<' that opens no tag is text
            ++i;
            continue;
        }
        Tag t = ReadTag(body, i);
        if (t.name.empty())
            continue;  // a declaration or a stray '<'
        if (IsHiddenTag(t.name)) {
            if (!t.closing) {
                // Jumps straight to the closing tag, because a script may hold '<' characters that
                // are not markup. If there is none, i passes the end and the loop stops.
                size_t end = bodyLower.find("</" + t.name, i);
                i = end == std::string::npos ? body.size() : bodyLower.find('>', end);
                i = i == std::string::npos ? body.size() : i + 1;
            }
            continue;
        }
        if (t.name == "br") {
            build.LineBreak();
        } else if (t.name == "a") {
            t.closing ? build.CloseLink() : build.OpenLink(t);
        } else if (IsBlockTag(t.name)) {
            t.closing ? build.CloseBlock(t.name) : build.OpenBlock(t);
        }
    }
    PageModel page = build.Finish();
    // The title is taken from the full text, since it normally stands in the head, outside the
    // body cut out above.
    page.title = ToWide(UnescapeHtml(Between(html, lower, "title")));
    return page;
}

}  // namespace node
