#pragma once
// What our web engine reads of a page: its title and its body as a list of
// blocks (headings, paragraphs, buttons), each a list of runs of text, some
// of them links. The markup it knows:
//   <h1>..<h6>            a heading
//   <p>, <div>, <li>, ... a paragraph; align="center" centres it and the
//                         blocks inside it
//   <a href="...">        a link inside the block's text
//   <a class="button">    a button of its own (class "button secondary":
//                         the outlined kind), leading to its href
//   <br>                  a new line
// Any other tag is read through: its text joins the block around it. The
// head, scripts, styles and comments show nothing.
#include <string>
#include <vector>

namespace node {

struct PageRun {
    std::wstring text;
    std::string href;  // empty: plain text
};

struct PageBlock {
    enum Kind { Heading, Paragraph, Button };
    Kind kind = Paragraph;
    int level = 0;           // a heading's level, 1 to 6
    bool center = false;     // its own align="center" or that of a block around it
    bool secondary = false;  // an outlined button
    std::string href;        // a button's address
    std::vector<PageRun> runs;
};

struct PageModel {
    std::wstring title;
    std::vector<PageBlock> blocks;
};

PageModel ParsePage(const std::string& html);

// The text with its character references (&amp;, &#20013;, &#x4e2d;, ...) replaced.
std::string UnescapeHtml(const std::string& s);

}  // namespace node
